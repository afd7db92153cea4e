// Windows global shortcuts through RegisterHotKey; WM_HOTKEY arrives in the
// GUI thread's message queue, where a native filter picks it up. Windows
// reports presses only, so no release event is sent.
#include <windows.h>

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QString>
#include <cstdlib>
#include <map>

#include "host/hotkeys.h"

namespace velicor::host {

namespace {

UINT virtualKeyFor(const std::string& key) {
    static const std::map<std::string, UINT> kNamed = {
        {"Space", VK_SPACE},        {"Enter", VK_RETURN},        {"Tab", VK_TAB},
        {"Backspace", VK_BACK},     {"Escape", VK_ESCAPE},       {"Delete", VK_DELETE},
        {"Insert", VK_INSERT},      {"Home", VK_HOME},           {"End", VK_END},
        {"PageUp", VK_PRIOR},       {"PageDown", VK_NEXT},       {"ArrowUp", VK_UP},
        {"ArrowDown", VK_DOWN},     {"ArrowLeft", VK_LEFT},      {"ArrowRight", VK_RIGHT},
        {"PrintScreen", VK_SNAPSHOT}, {"ScrollLock", VK_SCROLL}, {"Pause", VK_PAUSE},
        {"CapsLock", VK_CAPITAL},   {"NumLock", VK_NUMLOCK},     {"ContextMenu", VK_APPS},
        {"NumpadAdd", VK_ADD},      {"NumpadSubtract", VK_SUBTRACT}, {"NumpadMultiply", VK_MULTIPLY},
        {"NumpadDivide", VK_DIVIDE}, {"NumpadDecimal", VK_DECIMAL}, {"NumpadEnter", VK_RETURN},
        {"MediaPlayPause", VK_MEDIA_PLAY_PAUSE}, {"MediaStop", VK_MEDIA_STOP},
        {"MediaTrackNext", VK_MEDIA_NEXT_TRACK}, {"MediaTrackPrevious", VK_MEDIA_PREV_TRACK},
        {"AudioVolumeUp", VK_VOLUME_UP}, {"AudioVolumeDown", VK_VOLUME_DOWN}, {"AudioVolumeMute", VK_VOLUME_MUTE},
        {"+", VK_OEM_PLUS},
    };
    if (auto it = kNamed.find(key); it != kNamed.end()) return it->second;
    if (key.size() >= 2 && key[0] == 'F' && key[1] >= '0' && key[1] <= '9') {
        const int n = std::atoi(key.c_str() + 1);
        if (n >= 1 && n <= 24) return static_cast<UINT>(VK_F1 + n - 1);
    }
    if (key.size() == 7 && key.starts_with("Numpad")) return static_cast<UINT>(VK_NUMPAD0 + (key[6] - '0'));
    const auto cps = QString::fromStdString(key).toUcs4();
    if (cps.size() != 1) return 0;
    const SHORT vk = VkKeyScanW(static_cast<WCHAR>(cps[0]));
    return vk == -1 ? 0 : static_cast<UINT>(vk & 0xFF);
}

class WinHotkeys final : public GlobalHotkeys, public QAbstractNativeEventFilter {
public:
    WinHotkeys() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~WinHotkeys() override {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        for (auto& [id, atom] : ids_) UnregisterHotKey(nullptr, atom);
    }

    Result<Unit> grab(int id, const Accelerator& a) override {
        const UINT vk = virtualKeyFor(a.key);
        if (!vk) return Result<Unit>::fail("key \"" + a.key + "\" is not on this keyboard");
        UINT mods = MOD_NOREPEAT;
        if (a.ctrl) mods |= MOD_CONTROL;
        if (a.alt) mods |= MOD_ALT;
        if (a.shift) mods |= MOD_SHIFT;
        if (a.super) mods |= MOD_WIN;
        release(id);
        const int native = nextNative_++;
        if (!RegisterHotKey(nullptr, native, mods, vk))
            return Result<Unit>::fail("the combination is held by another program");
        ids_[id] = native;
        return Result<Unit>::ok({});
    }

    void release(int id) override {
        auto it = ids_.find(id);
        if (it == ids_.end()) return;
        UnregisterHotKey(nullptr, it->second);
        ids_.erase(it);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "windows_generic_MSG") return false;
        auto* msg = static_cast<MSG*>(message);
        if (msg->message != WM_HOTKEY) return false;
        for (auto& [id, native] : ids_) {
            if (native == static_cast<int>(msg->wParam)) {
                Q_EMIT activated(id, true);
                return true;
            }
        }
        return false;
    }

private:
    std::map<int, int> ids_;
    int nextNative_ = 1;
};

}  // namespace

std::unique_ptr<GlobalHotkeys> GlobalHotkeys::create() { return std::make_unique<WinHotkeys>(); }

}  // namespace velicor::host
