// Systems without a global-shortcut backend: every grab fails, so the page
// falls back to shortcuts that work while its window has the focus.
#include "host/hotkeys.h"

namespace velicor::host {

namespace {
class NoHotkeys final : public GlobalHotkeys {
public:
    Result<Unit> grab(int, const Accelerator&) override {
        return Result<Unit>::fail("global shortcuts are not supported on this system");
    }
    void release(int) override {}
};
}  // namespace

std::unique_ptr<GlobalHotkeys> GlobalHotkeys::create() { return std::make_unique<NoHotkeys>(); }

}  // namespace velicor::host
