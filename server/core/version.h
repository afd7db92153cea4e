#pragma once
// The backend's release, told to clients by GET /api/info.
namespace velicor {
inline constexpr const char* kServerVersion = "0.1.34";
}  // namespace velicor
