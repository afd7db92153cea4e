// libFuzzer target: every input is decoded as one client frame, then split on
// newlines and fed as a sequence of frames to a hub backed by the in-memory
// test data, where alice and bob are already signed in. The sender of a line
// follows its length (odd: alice, even: bob). Two lines are not frames:
// "close" (alice) and "close " (bob) end that connection, later lines from it
// going to a closed id, and "sweep" runs the periodic sweep a minute later, so endings
// are explored in any order. Any crash, sanitizer report or leak is a finding.
//
// Signing in builds the whole "ready" payload, which costs far more than the
// frames under test, so it is done once: every input starts from a copy of
// that signed-in hub and a fresh copy of the data, so each run depends on its
// input alone and a crash found here reproduces from its file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gateway/frames.h"
#include "gateway/hub.h"
#include "../../tests/gateway/fake_data.h"

namespace {

using namespace velicor::gateway;

class NullPeer final : public Peer {
public:
    void deliver(const Buffer& frame) override { bytes += frame->size(); }
    void terminate(std::uint16_t) override { terminated = true; }
    std::size_t bytes = 0;
    bool terminated = false;
};

testing::FakeData makeData() {
    testing::FakeData data;
    for (const char* name : {"alice", "bob"}) {
        data.names[name] = name;
        data.tokens[std::string("tok-") + name] = name;
    }
    data.servers["s1"] = {{"alice", "bob"}, {"t1"}, {"v1", "v2"}};
    data.dms["d1"] = {{"alice", "bob"}, {}};
    data.befriend("alice", "bob");
    return data;
}

constexpr Millis kStart = 1'000;

struct SignedIn {
    const testing::FakeData pristine = makeData();
    testing::FakeData data = pristine;  // the hubs below read and write this one
    NullPeer alice, bob;
    Hub hub{data, Options{}};
    Hub::ConnId a = hub.open(alice, kStart);
    Hub::ConnId b = hub.open(bob, kStart);

    SignedIn() {
        hub.receive(a, R"({"t":"hello","d":{"token":"tok-alice"}})", kStart);
        hub.receive(b, R"({"t":"hello","d":{"token":"tok-bob"}})", kStart);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static SignedIn base;
    std::string_view input(reinterpret_cast<const char*>(bytes), size);
    (void)decodeClientFrame(input);

    base.data = base.pristine;
    Hub hub = base.hub;
    const Hub::ConnId a = base.a, b = base.b;
    Millis now = kStart;
    while (!input.empty()) {
        std::size_t cut = input.find('\n');
        std::string_view frame = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
        // Alternate the sender so both sides of every rule get exercised.
        const Hub::ConnId sender = (frame.size() % 2) ? a : b;
        if (frame == "close" || frame == "close ") {
            hub.closed(sender, now);
        } else if (frame == "sweep") {
            now += 60'000;
            hub.sweep(now);
        } else {
            hub.receive(sender, frame, now);
        }
        now += 37;
    }
    return 0;
}
