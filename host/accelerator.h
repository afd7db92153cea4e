#pragma once
#include <string>
#include <string_view>

#include "host/result.h"

namespace velicor::host {

// A parsed shortcut such as "CommandOrControl+Shift+M". `key` is the
// canonical key name: one upper-case character ("M", "5", "!"), or a named
// key ("Space", "F5", "Numpad5", "NumpadAdd", "ArrowUp", "Enter", "+" ...).
struct Accelerator {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    std::string key;
    bool operator==(const Accelerator&) const = default;
};

Result<Accelerator> parseAccelerator(std::string_view text);

// Canonical text of a parsed accelerator, so "ctrl+shift+m" and
// "Shift+CommandOrControl+M" name the same registration.
std::string canonicalText(const Accelerator& a);

}  // namespace velicor::host
