// libFuzzer target: every input is decoded as one client frame, then split on
// newlines and fed as a sequence of frames to a signed-in connection of a hub
// backed by the in-memory test data. Any crash, sanitizer report or leak is a
// finding.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(bytes), size);
    (void)decodeClientFrame(input);

    testing::FakeData data = makeData();
    Hub hub(data, Options{});
    NullPeer alice, bob;
    Millis now = 1'000;
    auto a = hub.open(alice, now);
    auto b = hub.open(bob, now);
    hub.receive(a, R"({"t":"hello","d":{"token":"tok-alice"}})", now);
    hub.receive(b, R"({"t":"hello","d":{"token":"tok-bob"}})", now);
    while (!input.empty()) {
        std::size_t cut = input.find('\n');
        std::string_view frame = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
        // Alternate the sender so both sides of every rule get exercised.
        hub.receive((frame.size() % 2) ? a : b, frame, now);
        now += 37;
    }
    hub.closed(a, now);
    hub.sweep(now + 60'000);
    hub.closed(b, now);
    hub.sweep(now + 120'000);
    return 0;
}
