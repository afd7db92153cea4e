/*
 * Turns bus envelopes and kept node states into JSON text and back. Encoding visits the event
 * body, writes its fields plus a short kind tag, then adds the sender and its number. Decoding
 * runs the other way: parse to an object, check sender and number, then let the tag pick the
 * reader for the body. The small helpers check presence and type of each field, and an empty
 * result from them makes the whole decode empty. The key names are the contract between the two
 * halves, so a change on one side needs the same change on the other.
 */
#include "cluster/event_codec.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "core/overloaded.h"

namespace velicor::cluster {
namespace json = boost::json;
using gateway::Presence;
using gateway::VoiceSeat;

namespace {

const json::string* str(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    return v && v->is_string() ? &v->get_string() : nullptr;
}

// Takes whole numbers only: a JSON 5.0 or "5" gives nothing, as does a missing key.
std::optional<std::int64_t> integer(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    // Above INT64_MAX the cast would turn the value negative, so 9223372036854775808 is refused
    // rather than read as a message position below zero.
    if (v->is_uint64() && v->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v->get_uint64());
    return std::nullopt;
}

std::optional<bool> boolean(const json::object& o, std::string_view key) {
    const json::value* v = o.if_contains(key);
    if (!v || !v->is_bool()) return std::nullopt;
    return v->get_bool();
}

// The spellings must match what gateway::presenceName writes on the sending side; an unknown one
// rejects the event or state that holds it.
std::optional<Presence> presenceFrom(const json::value& v) {
    if (!v.is_string()) return std::nullopt;
    const auto& s = v.get_string();
    if (s == "online") return Presence::Online;
    if (s == "dnd") return Presence::Dnd;
    if (s == "offline") return Presence::Offline;
    return std::nullopt;
}

// The remote flag is not sent: it depends on who looks at the seat, and seatFrom sets it on
// arrival.
json::object seatJson(const VoiceSeat& s) {
    return {{"roomId", s.roomId}, {"serverId", s.serverId}, {"muted", s.muted}, {"deafened", s.deafened},
            {"sharing", s.sharing}};
}

std::optional<VoiceSeat> seatFrom(const json::value& v) {
    if (!v.is_object()) return std::nullopt;
    const auto& o = v.get_object();
    const auto* room = str(o, "roomId");
    const auto* server = str(o, "serverId");
    auto muted = boolean(o, "muted");
    auto deafened = boolean(o, "deafened");
    auto sharing = boolean(o, "sharing");
    if (!room || !server || !muted || !deafened || !sharing) return std::nullopt;
    // The values are positional, so this line has to follow the field order of VoiceSeat.
    VoiceSeat s{std::string(*room), std::string(*server), *muted, *deafened, *sharing};
    s.remote = true;  // whatever arrives from the bus is held by another instance
    return s;
}

json::object stateJson(const NodeState& s) {
    json::object presence;
    for (const auto& [user, p] : s.presence) presence[user] = gateway::presenceName(p);
    json::object seats;
    for (const auto& [user, seat] : s.seats) seats[user] = seatJson(seat);
    return {{"p", std::move(presence)}, {"s", std::move(seats)}};
}

// All or nothing: one bad user entry discards the whole state, so a caller never takes a shortened
// list for the full one. Other keys are ignored, which lets the same reader serve the kept state
// and the beat with its extra tag and sender fields.
std::optional<NodeState> stateFrom(const json::object& o) {
    NodeState s;
    const json::value* p = o.if_contains("p");
    const json::value* seats = o.if_contains("s");
    // Both maps must be there even when empty: {"p":{},"s":{}} is a node holding nobody, while {}
    // is malformed.
    if (!p || !p->is_object() || !seats || !seats->is_object()) return std::nullopt;
    for (const auto& [user, v] : p->get_object()) {
        auto status = presenceFrom(v);
        if (!status) return std::nullopt;
        s.presence.emplace(std::string(user), *status);
    }
    for (const auto& [user, v] : seats->get_object()) {
        auto seat = seatFrom(v);
        if (!seat) return std::nullopt;
        s.seats.emplace(std::string(user), std::move(*seat));
    }
    return s;
}

json::value optional(const std::optional<std::string>& s) {
    if (!s) return nullptr;
    return json::string(*s);
}

// The result says whether the field is well formed, not whether it is set. A missing key and null
// both return true and leave `out` as it was; only a value of another type returns false.
bool optionalFrom(const json::object& o, std::string_view key, std::optional<std::string>& out) {
    const json::value* v = o.if_contains(key);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    out = std::string(v->get_string());
    return true;
}

// An unknown tag gives an empty result, so an instance skips kinds of event it has no reader for.
std::optional<EventBody> bodyFrom(const json::object& o) {
    const auto* kind = str(o, "k");
    if (!kind) return std::nullopt;
    if (*kind == "ev") {
        const auto* method = str(o, "m");
        const json::value* args = o.if_contains("a");
        if (!method || !args || !args->is_array()) return std::nullopt;
        // The method name is passed on unchecked; here only its shape counts, a string with a list
        // of strings.
        EventCall call{std::string(*method), {}, std::nullopt};
        for (const auto& a : args->get_array()) {
            if (!a.is_string()) return std::nullopt;
            call.args.emplace_back(a.get_string());
        }
        if (!optionalFrom(o, "r", call.room)) return std::nullopt;
        return call;
    }
    if (*kind == "msg") {
        const auto* channel = str(o, "c");
        auto seq = integer(o, "seq");
        auto prev = integer(o, "prev");
        const json::value* message = o.if_contains("message");
        if (!channel || !seq || !prev || !message || !message->is_object()) return std::nullopt;
        MessageEvent m{std::string(*channel), *seq, *prev, {message->get_object(), std::nullopt, std::nullopt}};
        if (!optionalFrom(o, "server", m.posted.serverId) || !optionalFrom(o, "dm", m.posted.dmId)) return std::nullopt;
        return m;
    }
    if (*kind == "presence") {
        const auto* user = str(o, "u");
        const json::value* status = o.if_contains("s");
        // A missing status and an unknown one both end as an empty `p`, so the one check below
        // covers them.
        auto p = status ? presenceFrom(*status) : std::nullopt;
        if (!user || !p) return std::nullopt;
        return PresenceEvent{std::string(*user), *p};
    }
    if (*kind == "seat") {
        const auto* user = str(o, "u");
        const json::value* seat = o.if_contains("seat");
        if (!user || !seat) return std::nullopt;
        SeatEvent e{std::string(*user), std::nullopt};
        // Null is a real message here, that the user has no seat at the sender any more, whereas a
        // missing key is malformed.
        if (!seat->is_null()) {
            e.seat = seatFrom(*seat);
            // Without this check an unreadable seat would leave e.seat empty and pass for the user
            // having left voice.
            if (!e.seat) return std::nullopt;
        }
        return e;
    }
    if (*kind == "frame") {
        const auto* user = str(o, "u");
        const auto* type = str(o, "t");
        const json::value* payload = o.if_contains("d");
        if (!user || !type || !payload || !payload->is_object()) return std::nullopt;
        return UserFrameEvent{std::string(*user), std::string(*type), payload->get_object()};
    }
    if (*kind == "dmread") {
        const auto* dm = str(o, "dm");
        const auto* user = str(o, "u");
        if (!dm || !user) return std::nullopt;
        return DmReadEvent{std::string(*dm), std::string(*user)};
    }
    if (*kind == "hb") return stateFrom(o);
    return std::nullopt;
}

std::optional<json::object> parseObject(std::string_view text) {
    // With an error code the parser reports bad text instead of throwing, and text left over after
    // the first value counts as an error too.
    boost::system::error_code ec;
    json::value v = json::parse(text, ec);
    if (ec || !v.is_object()) return std::nullopt;
    return std::move(v.get_object());
}

}  // namespace

// The visitor has one lambda per alternative of EventBody; a new alternative does not compile
// until it gets one here, but nothing forces the matching branch in bodyFrom.
std::string encode(const Envelope& e) {
    json::object o = std::visit(
        overloaded{
            [](const EventCall& c) {
                json::array args;
                for (const auto& a : c.args) args.emplace_back(a);
                return json::object{{"k", "ev"}, {"m", c.method}, {"a", std::move(args)}, {"r", optional(c.room)}};
            },
            [](const MessageEvent& m) {
                return json::object{{"k", "msg"},           {"c", m.channelId},
                                    {"seq", m.seq},         {"prev", m.prev},
                                    {"message", m.posted.message}, {"server", optional(m.posted.serverId)},
                                    {"dm", optional(m.posted.dmId)}};
            },
            [](const PresenceEvent& p) {
                return json::object{{"k", "presence"}, {"u", p.userId}, {"s", gateway::presenceName(p.status)}};
            },
            [](const SeatEvent& s) {
                // The null is written out because bodyFrom refuses a seat event without the key.
                json::value seat = s.seat ? json::value(seatJson(*s.seat)) : json::value(nullptr);
                return json::object{{"k", "seat"}, {"u", s.userId}, {"seat", std::move(seat)}};
            },
            [](const UserFrameEvent& f) {
                return json::object{{"k", "frame"}, {"u", f.userId}, {"t", f.type}, {"d", f.payload}};
            },
            [](const DmReadEvent& d) { return json::object{{"k", "dmread"}, {"dm", d.dmId}, {"u", d.userId}}; },
            [](const NodeState& s) {
                // A beat is the kept state with a tag added, so its layout is defined only in
                // stateJson and stateFrom.
                json::object beat = stateJson(s);
                beat["k"] = "hb";
                return beat;
            },
        },
        e.body);
    // Added after the body, so these two keys would overwrite fields of the same name: no body may
    // use "node" or "n" for itself.
    o["node"] = e.node;
    o["n"] = e.number;
    return json::serialize(o);
}

std::optional<Envelope> decode(std::string_view text) {
    auto o = parseObject(text);
    if (!o) return std::nullopt;
    const auto* node = str(*o, "node");
    const json::value* n = o->if_contains("n");
    // The parser gives a small number such as 7 as a signed integer and uses the unsigned type
    // only past INT64_MAX, so both are accepted to cover the full range of the counter. Negative
    // numbers and an empty sender are refused.
    if (!node || node->empty() || !n || !(n->is_uint64() || (n->is_int64() && n->get_int64() >= 0))) return std::nullopt;
    auto body = bodyFrom(*o);
    if (!body) return std::nullopt;
    const std::uint64_t number = n->is_uint64() ? n->get_uint64() : static_cast<std::uint64_t>(n->get_int64());
    return Envelope{std::string(*node), number, std::move(*body)};
}

// Never an empty string, even for a node without users, which matters because RedisBus::keepState
// takes an empty string as the order to delete the key.
std::string encodeState(const NodeState& s) { return json::serialize(stateJson(s)); }

std::optional<NodeState> decodeState(std::string_view text) {
    auto o = parseObject(text);
    if (!o) return std::nullopt;
    return stateFrom(*o);
}

}  // namespace velicor::cluster
