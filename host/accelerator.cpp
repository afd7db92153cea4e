#include "host/accelerator.h"

#include <array>
#include <cctype>
#include <vector>

namespace velicor::host {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

struct Alias {
    std::string_view name;  // lower case
    std::string_view canonical;
};

constexpr std::array kNamedKeys = {
    Alias{"space", "Space"},         Alias{"enter", "Enter"},           Alias{"return", "Enter"},
    Alias{"tab", "Tab"},             Alias{"backspace", "Backspace"},   Alias{"escape", "Escape"},
    Alias{"esc", "Escape"},          Alias{"delete", "Delete"},         Alias{"del", "Delete"},
    Alias{"insert", "Insert"},       Alias{"home", "Home"},             Alias{"end", "End"},
    Alias{"pageup", "PageUp"},       Alias{"pagedown", "PageDown"},     Alias{"arrowup", "ArrowUp"},
    Alias{"up", "ArrowUp"},          Alias{"arrowdown", "ArrowDown"},   Alias{"down", "ArrowDown"},
    Alias{"arrowleft", "ArrowLeft"}, Alias{"left", "ArrowLeft"},        Alias{"arrowright", "ArrowRight"},
    Alias{"right", "ArrowRight"},    Alias{"printscreen", "PrintScreen"}, Alias{"scrolllock", "ScrollLock"},
    Alias{"pause", "Pause"},         Alias{"capslock", "CapsLock"},     Alias{"numlock", "NumLock"},
    Alias{"contextmenu", "ContextMenu"}, Alias{"plus", "+"},
    Alias{"numpadadd", "NumpadAdd"}, Alias{"numpadsubtract", "NumpadSubtract"},
    Alias{"numpadmultiply", "NumpadMultiply"}, Alias{"numpaddivide", "NumpadDivide"},
    Alias{"numpaddecimal", "NumpadDecimal"}, Alias{"numpadenter", "NumpadEnter"},
    Alias{"numpadequal", "NumpadEqual"},
    Alias{"mediaplaypause", "MediaPlayPause"}, Alias{"mediastop", "MediaStop"},
    Alias{"mediatracknext", "MediaTrackNext"}, Alias{"mediatrackprevious", "MediaTrackPrevious"},
    Alias{"audiovolumeup", "AudioVolumeUp"}, Alias{"audiovolumedown", "AudioVolumeDown"},
    Alias{"audiovolumemute", "AudioVolumeMute"},
};

enum class Modifier { None, Ctrl, Alt, Shift, Super };

Modifier modifierOf(std::string_view token) {
    const std::string t = lower(token);
    for (std::string_view m : {"commandorcontrol", "cmdorctrl", "commandorctrl", "cmdorcontrol", "control", "ctrl"})
        if (t == m) return Modifier::Ctrl;
    for (std::string_view m : {"alt", "option"})
        if (t == m) return Modifier::Alt;
    if (t == "shift") return Modifier::Shift;
    for (std::string_view m : {"super", "meta", "command", "cmd", "win"})
        if (t == m) return Modifier::Super;
    return Modifier::None;
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// True when `s` is exactly one UTF-8 encoded character (keys of other
// layouts, such as "Ç", arrive as typed).
bool isSingleCodePoint(std::string_view s) {
    if (s.empty()) return false;
    const auto b = static_cast<unsigned char>(s[0]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || s.size() != n) return false;
    for (std::size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) >> 6) != 0x2) return false;
    return true;
}

std::optional<std::string> keyOf(std::string_view token) {
    const std::string t = lower(token);
    for (const Alias& a : kNamedKeys)
        if (t == a.name) return std::string(a.canonical);
    // Function keys F1..F24.
    if (t.size() >= 2 && t[0] == 'f' && allDigits(std::string_view(t).substr(1))) {
        const int n = std::stoi(t.substr(1));
        if (n >= 1 && n <= 24 && t[1] != '0') return "F" + std::to_string(n);
        return std::nullopt;
    }
    // Keypad digits, named by their physical key whatever the Num Lock state.
    if (t.size() == 7 && t.starts_with("numpad") && std::isdigit(static_cast<unsigned char>(t[6])))
        return "Numpad" + t.substr(6);
    // Physical key codes of the page ("KeyA", "Digit1").
    if (t.size() == 4 && t.starts_with("key") && std::isalpha(static_cast<unsigned char>(t[3])))
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(t[3]))));
    if (t.size() == 6 && t.starts_with("digit") && std::isdigit(static_cast<unsigned char>(t[5])))
        return t.substr(5);
    if (isSingleCodePoint(token)) {
        const auto c = static_cast<unsigned char>(token[0]);
        if (c < 0x80 && (std::iscntrl(c) || c == ' ')) return std::nullopt;
        if (c < 0x80) return std::string(1, static_cast<char>(std::toupper(c)));
        return std::string(token);
    }
    return std::nullopt;
}

}  // namespace

Result<Accelerator> parseAccelerator(std::string_view text) {
    text = trim(text);
    if (text.empty()) return Result<Accelerator>::fail("empty shortcut");

    std::vector<std::string_view> tokens;
    // A trailing "+" after a separator is the plus key itself ("Shift++").
    bool plusKey = false;
    if (text == "+") {
        plusKey = true;
        text = {};
    } else if (text.ends_with("++")) {
        plusKey = true;
        text.remove_suffix(2);
    }
    if (!text.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t pos = text.find('+', start);
            const std::string_view part = trim(text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start));
            if (part.empty()) return Result<Accelerator>::fail("invalid shortcut \"" + std::string(text) + "\": empty part");
            tokens.push_back(part);
            if (pos == std::string_view::npos) break;
            start = pos + 1;
        }
    }

    Accelerator a;
    bool haveKey = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        switch (modifierOf(tokens[i])) {
            case Modifier::Ctrl: a.ctrl = true; continue;
            case Modifier::Alt: a.alt = true; continue;
            case Modifier::Shift: a.shift = true; continue;
            case Modifier::Super: a.super = true; continue;
            case Modifier::None: break;
        }
        if (haveKey || plusKey) return Result<Accelerator>::fail("invalid shortcut: more than one key");
        auto key = keyOf(tokens[i]);
        if (!key) return Result<Accelerator>::fail("unknown key \"" + std::string(tokens[i]) + "\"");
        a.key = *key;
        haveKey = true;
    }
    if (plusKey) {
        a.key = "+";
        haveKey = true;
    }
    if (!haveKey) return Result<Accelerator>::fail("invalid shortcut: no key");
    return Result<Accelerator>::ok(std::move(a));
}

std::string canonicalText(const Accelerator& a) {
    std::string out;
    if (a.ctrl) out += "CommandOrControl+";
    if (a.alt) out += "Alt+";
    if (a.shift) out += "Shift+";
    if (a.super) out += "Super+";
    return out + a.key;
}

}  // namespace velicor::host
