// libFuzzer target: every input is decoded as one client frame, then split on
// newlines and played as a session against a hub backed by the in-memory test
// data, where alice and bob are already signed in. Each line comes from one of
// two sides, chosen by its length (odd: the first, even: the second), so both
// sides of every rule get exercised. Lines that are not frames:
//   "open" / "open "   that side opens a new connection, not signed in yet: its
//                      next lines go through hello (any token, so carol or a
//                      second connection of alice's), the sign-in limits and the
//                      refusals before hello;
//   "close" / "close " the side's current connection ends, later lines going to
//                      a closed id;
//   "sweep"            a minute passes and the periodic sweep runs,
// so sign-in, endings and timeouts are explored in any order. The limits are
// set low enough for a short input to reach them. Any crash, sanitizer report
// or leak is a finding, and so is a frame delivered to a connection after the
// hub told it to close.
//
// Signing in builds the whole "ready" payload, which costs far more than most
// frames, so the starting point is built once: every input starts from a copy
// of that signed-in hub with the data's writable parts put back, so each run
// depends on its input alone and a crash found here reproduces from its file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gateway/frames.h"
#include "gateway/hub.h"
#include "../../tests/gateway/fake_data.h"

namespace {

using namespace velicor::gateway;

class NullPeer final : public Peer {
public:
    void deliver(const Buffer&) override {
        if (terminated) std::abort();  // the hub wrote to a connection it had closed
    }
    void terminate(std::uint16_t) override { terminated = true; }
    bool terminated = false;
};

testing::FakeData makeData() {
    testing::FakeData data;
    for (const char* name : {"alice", "bob", "carol"}) {
        data.names[name] = name;
        data.tokens[std::string("tok-") + name] = name;
    }
    data.servers["s1"] = {{"alice", "bob"}, {"t1"}, {"v1", "v2"}};
    data.servers["s2"] = {{"carol", "alice"}, {"t2"}, {"v3"}};  // bob is not a member
    data.dms["d1"] = {{"alice", "bob"}, {}};
    data.befriend("alice", "bob");
    return data;
}

Options fuzzOptions() {
    Options o;
    o.maxPerUser = 3;
    o.maxUnauthenticated = 3;
    o.maxFrameBytes = 512;
    return o;
}

constexpr Millis kStart = 1'000;
constexpr std::size_t kMaxConnections = 16;  // "open" lines past this are ignored

struct SignedIn {
    const testing::FakeData pristine = makeData();
    testing::FakeData data = pristine;  // the hubs below read and write this one
    std::array<NullPeer, kMaxConnections> peers;
    Hub hub{data, fuzzOptions()};
    Hub::ConnId a = hub.open(peers[0], kStart);
    Hub::ConnId b = hub.open(peers[1], kStart);

    SignedIn() {
        hub.receive(a, R"({"t":"hello","d":{"token":"tok-alice"}})", kStart);
        hub.receive(b, R"({"t":"hello","d":{"token":"tok-bob"}})", kStart);
    }

    // The hub writes through GatewayData only by posting messages and marking
    // conversations read; putting back just those parts is much cheaper than
    // copying all the data for every input.
    void restoreData() {
        data.dms = pristine.dms;
        data.stored.clear();
        data.nextMessage = pristine.nextMessage;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static SignedIn base;
    std::string_view input(reinterpret_cast<const char*>(bytes), size);
    (void)decodeClientFrame(input);

    Hub hub = base.hub;
    std::array<Hub::ConnId, 2> side{base.a, base.b};
    std::size_t opened = 2;
    Millis now = kStart;
    while (!input.empty()) {
        std::size_t cut = input.find('\n');
        std::string_view line = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
        Hub::ConnId& sender = side[line.size() % 2 ? 0 : 1];
        if (line == "open" || line == "open ") {
            if (opened < kMaxConnections) sender = hub.open(base.peers[opened++], now);
        } else if (line == "close" || line == "close ") {
            hub.closed(sender, now);
        } else if (line == "sweep") {
            now += 60'000;
            hub.sweep(now);
        } else {
            hub.receive(sender, line, now);
        }
        now += 37;
    }
    // Put back at the end rather than the start, so whatever this input made is
    // freed within its own run: libFuzzer checks for leaks by counting mallocs
    // and frees per run, and an imbalance costs a second run and a leak scan.
    base.restoreData();
    for (auto& peer : base.peers) peer.terminated = false;
    return 0;
}
