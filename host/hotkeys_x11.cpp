// X11 global shortcuts: each combination is grabbed on the root window, once
// per Num Lock / Caps Lock state so the locks never swallow a press. The
// grabs live on a connection of their own: on it the server is asked for
// detectable auto-repeat, so a held key arrives as presses without the
// releases in between and one physical press runs its action once, while
// Qt's own connection keeps the key handling its windows expect.
#include <QSocketNotifier>
#include <QString>
#include <cstdlib>
#include <map>
#include <vector>

#include "host/hotkeys.h"

// Xlib's macros (None, Bool, KeyPress...) clash with Qt's names; its headers
// come last.
#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace velicor::host {

namespace {

constexpr std::uint32_t kXf86AudioLowerVolume = 0x1008FF11;
constexpr std::uint32_t kXf86AudioMute = 0x1008FF12;
constexpr std::uint32_t kXf86AudioRaiseVolume = 0x1008FF13;
constexpr std::uint32_t kXf86AudioPlay = 0x1008FF14;
constexpr std::uint32_t kXf86AudioStop = 0x1008FF15;
constexpr std::uint32_t kXf86AudioPrev = 0x1008FF16;
constexpr std::uint32_t kXf86AudioNext = 0x1008FF17;

std::uint32_t keysymFor(const std::string& key) {
    static const std::map<std::string, std::uint32_t> kNamed = {
        {"Space", XK_space},         {"Enter", XK_Return},          {"Tab", XK_Tab},
        {"Backspace", XK_BackSpace}, {"Escape", XK_Escape},         {"Delete", XK_Delete},
        {"Insert", XK_Insert},       {"Home", XK_Home},             {"End", XK_End},
        {"PageUp", XK_Prior},        {"PageDown", XK_Next},         {"ArrowUp", XK_Up},
        {"ArrowDown", XK_Down},      {"ArrowLeft", XK_Left},        {"ArrowRight", XK_Right},
        {"PrintScreen", XK_Print},   {"ScrollLock", XK_Scroll_Lock}, {"Pause", XK_Pause},
        {"CapsLock", XK_Caps_Lock},  {"NumLock", XK_Num_Lock},      {"ContextMenu", XK_Menu},
        {"NumpadAdd", XK_KP_Add},    {"NumpadSubtract", XK_KP_Subtract}, {"NumpadMultiply", XK_KP_Multiply},
        {"NumpadDivide", XK_KP_Divide}, {"NumpadDecimal", XK_KP_Decimal}, {"NumpadEnter", XK_KP_Enter},
        {"NumpadEqual", XK_KP_Equal}, {"MediaPlayPause", kXf86AudioPlay}, {"MediaStop", kXf86AudioStop},
        {"MediaTrackNext", kXf86AudioNext}, {"MediaTrackPrevious", kXf86AudioPrev},
        {"AudioVolumeUp", kXf86AudioRaiseVolume}, {"AudioVolumeDown", kXf86AudioLowerVolume},
        {"AudioVolumeMute", kXf86AudioMute},
    };
    if (auto it = kNamed.find(key); it != kNamed.end()) return it->second;
    if (key.size() >= 2 && key[0] == 'F' && key[1] >= '0' && key[1] <= '9') {
        const int n = std::atoi(key.c_str() + 1);
        if (n >= 1 && n <= 24) return static_cast<std::uint32_t>(XK_F1 + n - 1);
    }
    if (key.size() == 7 && key.starts_with("Numpad")) return static_cast<std::uint32_t>(XK_KP_0 + (key[6] - '0'));
    // One character: keysyms of Latin-1 are the code point, others are
    // offset by 0x01000000. Letters are grabbed by their unshifted keysym.
    const QString ch = QString::fromStdString(key).toLower();
    const auto cps = ch.toUcs4();
    if (cps.size() != 1) return 0;
    const auto cp = static_cast<std::uint32_t>(cps[0]);
    return cp <= 0xFF ? cp : (0x01000000u | cp);
}

struct Grab {
    xcb_keycode_t keycode = 0;
    std::uint16_t mods = 0;
};

class X11Hotkeys final : public GlobalHotkeys {
public:
    X11Hotkeys() {
        display_ = XOpenDisplay(nullptr);
        if (!display_) return;
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display_, True, &supported);
        detectableRepeat_ = supported == True;
        XSetEventQueueOwner(display_, XCBOwnsEventQueue);
        conn_ = XGetXCBConnection(display_);
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        notifier_ = new QSocketNotifier(xcb_get_file_descriptor(conn_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    }

    ~X11Hotkeys() override {
        if (!display_) return;
        delete notifier_;
        for (auto& [id, g] : grabs_) ungrab(g);
        xcb_flush(conn_);
        XCloseDisplay(display_);
    }

    Result<Unit> grab(int id, const Accelerator& a) override {
        if (!conn_) return Result<Unit>::fail("global shortcuts need an X11 session");
        const std::uint32_t sym = keysymFor(a.key);
        const xcb_keycode_t code = sym ? keycodeFor(sym) : 0;
        if (!code) return Result<Unit>::fail("key \"" + a.key + "\" is not on this keyboard");
        Grab g{code, 0};
        if (a.ctrl) g.mods |= XCB_MOD_MASK_CONTROL;
        if (a.alt) g.mods |= XCB_MOD_MASK_1;
        if (a.shift) g.mods |= XCB_MOD_MASK_SHIFT;
        if (a.super) g.mods |= XCB_MOD_MASK_4;
        bool failed = false;
        // owner_events off: while the grab is active (between press and
        // release) every key event is reported on the root window, even when
        // one of our own windows has the focus, so the release is ours too.
        for (std::uint16_t lock : lockVariants()) {
            auto cookie = xcb_grab_key_checked(conn_, 0, root_, static_cast<std::uint16_t>(g.mods | lock), g.keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* err = xcb_request_check(conn_, cookie)) {
                std::free(err);
                failed = true;
            }
        }
        if (failed) {
            ungrab(g);
            xcb_flush(conn_);
            return Result<Unit>::fail("the combination is held by another program");
        }
        release(id);
        grabs_[id] = g;
        return Result<Unit>::ok({});
    }

    void release(int id) override {
        auto it = grabs_.find(id);
        if (it == grabs_.end()) return;
        const Grab g = it->second;
        grabs_.erase(it);
        // Released while held: the key's release goes to whoever has the
        // focus now, so it must not wait for it.
        for (auto d = down_.begin(); d != down_.end();) d = d->second == id ? down_.erase(d) : std::next(d);
        // Another id may hold the same combination (a replaced registration).
        for (auto& [other, og] : grabs_)
            if (og.keycode == g.keycode && og.mods == g.mods) return;
        ungrab(g);
        xcb_flush(conn_);
    }

private:
    void drain() {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(conn_)) {
            handle(ev);
            std::free(ev);
        }
        if (xcb_connection_has_error(conn_)) notifier_->setEnabled(false);
    }

    void handle(xcb_generic_event_t* ev) {
        // Errors of unchecked requests (an ungrab of a key already gone)
        // arrive here too; they need nothing.
        const std::uint8_t type = ev->response_type & 0x7F;
        if (type == XCB_MAPPING_NOTIFY) {
            mapping_.clear();
            numLock_ = 0;
            return;
        }
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return;
        auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
        if (key->event != root_) return;
        if (type == XCB_KEY_RELEASE) {
            lastRelease_[key->detail] = key->time;
            // Users let go of the modifiers in any order, so a release
            // belongs to whichever combination this key started.
            auto down = down_.find(key->detail);
            if (down == down_.end()) return;
            const int id = down->second;
            down_.erase(down);
            if (grabs_.count(id)) Q_EMIT activated(id, false);
            return;
        }
        // A held key repeats: with detectable auto-repeat as presses of a
        // key that is still down; without it as a release and a press
        // carrying the same time. Neither is a new press.
        if (down_.count(key->detail)) return;
        if (!detectableRepeat_) {
            auto last = lastRelease_.find(key->detail);
            if (last != lastRelease_.end() && last->second == key->time) return;
        }
        const std::uint16_t relevant = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;
        const std::uint16_t mods = key->state & relevant;
        for (auto& [id, g] : grabs_) {
            if (g.keycode == key->detail && g.mods == mods) {
                down_[key->detail] = id;
                Q_EMIT activated(id, true);
                return;
            }
        }
    }

    std::vector<std::uint16_t> lockVariants() {
        const std::uint16_t num = numLockMask();
        return {0, XCB_MOD_MASK_LOCK, num, static_cast<std::uint16_t>(num | XCB_MOD_MASK_LOCK)};
    }

    void ungrab(const Grab& g) {
        for (std::uint16_t lock : lockVariants())
            xcb_ungrab_key(conn_, g.keycode, root_, static_cast<std::uint16_t>(g.mods | lock));
    }

    void loadMapping() {
        if (!mapping_.empty()) return;
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        minKeycode_ = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto cookie = xcb_get_keyboard_mapping(conn_, setup->min_keycode, static_cast<std::uint8_t>(count));
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(conn_, cookie, nullptr);
        if (!reply) return;
        perCode_ = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int n = xcb_get_keyboard_mapping_keysyms_length(reply);
        mapping_.assign(syms, syms + n);
        std::free(reply);
    }

    xcb_keycode_t keycodeFor(std::uint32_t sym) {
        loadMapping();
        if (perCode_ == 0) return 0;
        // Prefer the key where the symbol needs no level shift.
        for (int level = 0; level < perCode_; ++level)
            for (std::size_t i = static_cast<std::size_t>(level); i < mapping_.size(); i += perCode_)
                if (mapping_[i] == sym) return static_cast<xcb_keycode_t>(minKeycode_ + i / perCode_);
        return 0;
    }

    std::uint16_t numLockMask() {
        if (numLock_) return numLock_;
        numLock_ = XCB_MOD_MASK_2;
        const xcb_keycode_t numCode = keycodeFor(XK_Num_Lock);
        auto cookie = xcb_get_modifier_mapping(conn_);
        if (auto* reply = xcb_get_modifier_mapping_reply(conn_, cookie, nullptr)) {
            const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
            const int per = reply->keycodes_per_modifier;
            for (int m = 0; m < 8 && numCode; ++m)
                for (int k = 0; k < per; ++k)
                    if (codes[m * per + k] == numCode) numLock_ = static_cast<std::uint16_t>(1u << m);
            std::free(reply);
        }
        return numLock_;
    }

    Display* display_ = nullptr;
    xcb_connection_t* conn_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    bool detectableRepeat_ = false;
    xcb_window_t root_ = 0;
    std::map<xcb_keycode_t, xcb_timestamp_t> lastRelease_;
    std::map<int, Grab> grabs_;
    std::map<xcb_keycode_t, int> down_;  // keys pressed as a hotkey, not yet released
    std::vector<xcb_keysym_t> mapping_;
    int perCode_ = 0;
    int minKeycode_ = 0;
    std::uint16_t numLock_ = 0;
};

}  // namespace

std::unique_ptr<GlobalHotkeys> GlobalHotkeys::create() { return std::make_unique<X11Hotkeys>(); }

}  // namespace velicor::host
