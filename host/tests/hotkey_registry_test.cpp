#include <gtest/gtest.h>

#include <QObject>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/hotkey_registry.h"
#include "host/hotkeys.h"

using velicor::host::Accelerator;
using velicor::host::GlobalHotkeys;
using velicor::host::HotkeyRegistry;
using velicor::host::Result;
using velicor::host::Unit;

namespace {

// What the platform holds; outlives the backend, which the registry owns.
struct Desktop {
    std::map<int, std::string> grabbed;  // id → key
    std::set<std::string> heldElsewhere;
    int releases = 0;
};

// Platform backend in memory: records what is grabbed, refuses what another
// program "holds", and lets the test press keys.
class FakeHotkeys final : public GlobalHotkeys {
public:
    explicit FakeHotkeys(Desktop& desktop) : d(desktop) {}
    Desktop& d;

    Result<Unit> grab(int id, const Accelerator& a) override {
        if (d.heldElsewhere.count(a.key)) return Result<Unit>::fail("the combination is held by another program");
        d.grabbed[id] = a.key;
        return Result<Unit>::ok({});
    }
    void release(int id) override {
        if (d.grabbed.erase(id)) ++d.releases;
    }
    void press(const std::string& key, bool pressed = true) {
        for (auto& [id, k] : std::map<int, std::string>(d.grabbed))
            if (k == key) Q_EMIT activated(id, pressed);
    }
};

struct Event {
    QObject* owner;
    std::string text;
    bool pressed;
    bool operator==(const Event&) const = default;
};

class HotkeyRegistryTest : public ::testing::Test {
protected:
    HotkeyRegistryTest() {
        auto backend = std::make_unique<FakeHotkeys>(desktop);
        fake = backend.get();
        registry = std::make_unique<HotkeyRegistry>(std::move(backend));
        QObject::connect(registry.get(), &HotkeyRegistry::triggered,
                         [this](QObject* owner, const QString& text, bool pressed) {
                             events.push_back({owner, text.toStdString(), pressed});
                         });
    }
    Desktop desktop;
    FakeHotkeys* fake = nullptr;
    std::unique_ptr<HotkeyRegistry> registry;
    std::vector<Event> events;
    QObject mainPage, overlayPage;
};

TEST_F(HotkeyRegistryTest, DeliversPressAndReleaseToTheOwnerWithItsOwnText) {
    ASSERT_TRUE(registry->add(&mainPage, QStringLiteral("CommandOrControl+Shift+M")));
    ASSERT_TRUE(registry->add(&overlayPage, QStringLiteral("Alt+F5")));
    fake->press("M");
    fake->press("M", false);
    fake->press("F5");
    EXPECT_EQ(events, (std::vector<Event>{{&mainPage, "CommandOrControl+Shift+M", true},
                                          {&mainPage, "CommandOrControl+Shift+M", false},
                                          {&overlayPage, "Alt+F5", true}}));
}

TEST_F(HotkeyRegistryTest, OneCombinationIsOneRegistrationWhateverItsSpelling) {
    ASSERT_TRUE(registry->add(&mainPage, QStringLiteral("CommandOrControl+Shift+M")));
    EXPECT_TRUE(registry->contains(QStringLiteral("shift+ctrl+m")).value());
    EXPECT_FALSE(registry->contains(QStringLiteral("ctrl+m")).value());
    const auto twice = registry->add(&overlayPage, QStringLiteral("Shift+Control+M"));
    EXPECT_FALSE(twice);
    EXPECT_NE(twice.error().find("already registered"), std::string::npos);
    EXPECT_EQ(desktop.grabbed.size(), 1u);

    ASSERT_TRUE(registry->remove(QStringLiteral("ctrl+shift+m")));
    EXPECT_TRUE(desktop.grabbed.empty());
    EXPECT_FALSE(registry->contains(QStringLiteral("CommandOrControl+Shift+M")).value());
    EXPECT_TRUE(registry->remove(QStringLiteral("ctrl+shift+m"))) << "removing what is not there is fine";
}

TEST_F(HotkeyRegistryTest, ABindingChangeReleasesTheOldKeyAndGrabsTheNew) {
    ASSERT_TRUE(registry->add(&mainPage, QStringLiteral("Alt+M")));
    ASSERT_TRUE(registry->remove(QStringLiteral("Alt+M")));
    ASSERT_TRUE(registry->add(&mainPage, QStringLiteral("Alt+N")));
    fake->press("M");
    fake->press("N");
    EXPECT_EQ(events, (std::vector<Event>{{&mainPage, "Alt+N", true}}));
    EXPECT_EQ(desktop.grabbed, (std::map<int, std::string>{{2, "N"}}));
}

TEST_F(HotkeyRegistryTest, AReloadedPageLosesAllItsShortcutsAndOnlyItsOwn) {
    ASSERT_TRUE(registry->add(&mainPage, QStringLiteral("Alt+M")));
    ASSERT_TRUE(registry->add(&mainPage, QStringLiteral("Alt+D")));
    ASSERT_TRUE(registry->add(&overlayPage, QStringLiteral("Alt+O")));
    registry->releaseOwner(&mainPage);
    EXPECT_EQ(registry->size(), 1u);
    EXPECT_EQ(desktop.grabbed, (std::map<int, std::string>{{3, "O"}}));
    // The reloaded page registers again from scratch.
    ASSERT_TRUE(registry->add(&mainPage, QStringLiteral("Alt+M")));
    fake->press("M");
    EXPECT_EQ(events, (std::vector<Event>{{&mainPage, "Alt+M", true}}));
}

TEST_F(HotkeyRegistryTest, AGoneOwnerGetsNoEventsAndFreesItsCombination) {
    auto page = std::make_unique<QObject>();
    ASSERT_TRUE(registry->add(page.get(), QStringLiteral("Alt+M")));
    page.reset();
    fake->press("M");
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(registry->add(&mainPage, QStringLiteral("Alt+M"))) << "left behind by a window that is gone";
    EXPECT_EQ(desktop.grabbed.size(), 1u);
    EXPECT_EQ(desktop.releases, 1);
}

struct Failure {
    const char* name;
    const char* text;
    const char* error;
};

class RegistrationFails : public HotkeyRegistryTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(RegistrationFails, AndLeavesNothingBehind) {
    desktop.heldElsewhere = {"F9"};
    const auto r = registry->add(&mainPage, QString::fromUtf8(GetParam().text));
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find(GetParam().error), std::string::npos) << r.error();
    EXPECT_EQ(registry->size(), 0u);
    EXPECT_TRUE(desktop.grabbed.empty());
    const auto still = registry->contains(QString::fromUtf8(GetParam().text));
    EXPECT_TRUE(!still || !still.value());
}

INSTANTIATE_TEST_SUITE_P(Cases, RegistrationFails,
                         ::testing::Values(Failure{"HeldByAnotherProgram", "Ctrl+F9", "another program"},
                                           Failure{"UnknownKey", "Ctrl+Banana", ""}, Failure{"Empty", "", ""}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(HotkeyRegistryTest, AReceiverThatUnregistersDuringItsEventIsSafe) {
    ASSERT_TRUE(registry->add(&mainPage, QStringLiteral("Alt+M")));
    QObject::connect(registry.get(), &HotkeyRegistry::triggered,
                     [this](QObject*, const QString& text, bool) { (void)registry->remove(text); });
    fake->press("M");
    EXPECT_EQ(events.size(), 1u);
    EXPECT_EQ(registry->size(), 0u);
}

TEST_F(HotkeyRegistryTest, DestroyingTheRegistryReleasesEveryGrab) {
    ASSERT_TRUE(registry->add(&mainPage, QStringLiteral("Alt+M")));
    ASSERT_TRUE(registry->add(&overlayPage, QStringLiteral("Alt+N")));
    EXPECT_EQ(desktop.grabbed.size(), 2u);
    registry.reset();
    EXPECT_TRUE(desktop.grabbed.empty());
}

}  // namespace
