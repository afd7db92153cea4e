#pragma once
#include <span>
#include <string_view>

namespace velicor::host {

// Operations a page may ask of the host, the same for every window. Anything
// else is refused before it reaches a handler.
std::span<const std::string_view> allowedOperations();
bool isAllowedOperation(std::string_view name);

}  // namespace velicor::host
