#pragma once
// Fixed identity of the program: names, version and where it keeps its data.

namespace velicor::host {

inline constexpr const char* kProductName = "Velicor";
inline constexpr const char* kIdentifier = "com.vorna.desktop";
inline constexpr const char* kOrganisation = "vorna";
inline constexpr const char* kDescription = "Velicor — chat de voz com os amigos";
inline constexpr const char* kStartupErrorPrefix = "erro ao iniciar a Velicor: ";

// Origin of the pages compiled into the program.
inline constexpr const char* kScheme = "app";
inline constexpr const char* kSchemeHost = "localhost";
inline constexpr const char* kEntryUrl = "app://localhost/index.html";

inline constexpr const char* kMainLabel = "main";
inline constexpr const char* kOverlayLabel = "overlay";
inline constexpr const char* kMainTitle = "Velicor";
inline constexpr const char* kOverlayTitle = "Velicor — missões";

inline constexpr int kMainWidth = 1200;
inline constexpr int kMainHeight = 780;
inline constexpr int kMainMinWidth = 960;
inline constexpr int kMainMinHeight = 620;
inline constexpr int kOverlayWidth = 300;
inline constexpr int kOverlayHeight = 360;

}  // namespace velicor::host
