// libFuzzer target: every input is decoded as one client frame, then split on
// newlines and played as a session against a new hub backed by the in-memory
// test data (users alice, bob and carol with tokens "tok-<name>"). Each line
// comes from one of two sides, chosen by its length (odd: the first, even: the
// second); both start as connections that have not said hello, so sign-in is
// the input's own doing and both sides of every rule get exercised. Lines that
// are not frames:
//   "open" / "open "   that side opens a new connection, not signed in yet (any
//                      token: carol, a further connection of the same user);
//   "close" / "close " the side's current connection ends, later lines going to
//                      a closed id;
//   "sweep"            a minute passes and the periodic sweep runs,
// so sign-in, endings and timeouts are explored in any order. The limits are
// set low enough for a short input to reach them. Any crash, sanitizer report
// or leak is a finding, and so is a frame delivered to a connection after the
// hub told it to close.
//
// The data's writable parts are put back after each input, so each run depends
// on its input alone and a crash found here reproduces from its file.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <boost/json/serialize.hpp>

#include "gateway/frames.h"
#include "gateway/hub.h"
#include "../../tests/gateway/fake_data.h"

namespace {

using namespace velicor::gateway;
using velicor::RecordBytes;

class NullPeer final : public Peer {
public:
    void deliver(const Buffer&) override {
        if (terminated) std::abort();  // the hub wrote to a connection it had closed
    }
    void terminate(std::uint16_t) override { terminated = true; }
    bool terminated = false;
};

// The test data with its records serialised once, as the production data keeps
// them in its record cache: the servers, users and friendships never change
// here, only the conversations' unread counts do.
class FuzzData final : public testing::FakeData {
public:
    RecordBytes serverBytes(const std::string& serverId) override {
        auto& bytes = servers_[serverId];
        if (!bytes) bytes = FakeData::serverBytes(serverId);
        return bytes;
    }
    ReadyParts readyParts(const Identity& me) override {
        auto& fixed = ready_[me.id];
        if (!fixed) fixed = FakeData::readyParts(me);
        ReadyParts parts = *fixed;
        parts.dms = boost::json::serialize(dmRecordsOf(me.id));
        return parts;
    }

private:
    std::map<std::string, RecordBytes> servers_;
    std::map<std::string, std::optional<ReadyParts>> ready_;
};

FuzzData makeData() {
    FuzzData data;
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

struct Fixture {
    const FuzzData pristine = makeData();
    FuzzData data = pristine;  // the hubs read and write this one
    std::array<NullPeer, kMaxConnections> peers;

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
    static Fixture fixture;
    std::string_view input(reinterpret_cast<const char*>(bytes), size);
    (void)decodeClientFrame(input);

    Millis now = kStart;
    Hub hub(fixture.data, fuzzOptions());
    std::array<Hub::ConnId, 2> side{hub.open(fixture.peers[0], now), hub.open(fixture.peers[1], now)};
    std::size_t opened = 2;
    while (!input.empty()) {
        std::size_t cut = input.find('\n');
        std::string_view line = input.substr(0, cut);
        input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);
        Hub::ConnId& sender = side[line.size() % 2 ? 0 : 1];
        if (line == "open" || line == "open ") {
            if (opened < kMaxConnections) sender = hub.open(fixture.peers[opened++], now);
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
    fixture.restoreData();
    for (auto& peer : fixture.peers) peer.terminated = false;
    return 0;
}
