// Load client for the gateway benches: one thread, many WebSocket
// connections. It signs every connection in (timing the connect storm and the
// server's CPU for it), sends chat messages into one channel at a fixed rate,
// measures each delivery's latency from send to receipt, and finally opens
// idle connections to measure the server's memory per connection. Figures go
// to stdout, one "key: value" per line.
//
// Two protocols, so the same client can load our gateway and a dedicated
// real-time server side by side (bench/gateway_peer.sh):
//   velicor     our frames: hello with a token, "ready", message:send, message:new
//   centrifugo  its JSON protocol: connect and subscribe in one frame, client
//               publish, publications pushed (several per frame under load),
//               and its application-level ping answered with a pong
//
// Several instances of one cluster (bench/cluster_bench.sh): --port A,B deals
// the connections out over the ports in turn, and --server-pid A,B adds up
// the processes' CPU and memory.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

struct Settings {
    std::string host = "127.0.0.1";
    std::string port = "8080";
    std::string tokensFile;
    std::string channelId;
    int members = 1000;
    double rate = 100;
    double seconds = 10;
    double floodRate = 1000;
    double floodSeconds = 5;
    int idleTotal = 10000;
    std::vector<int> serverPids;
    std::string protocol = "velicor";
    std::string path = "/gateway";
    int inFlight = 200;  // connections opening at once in a connect storm
    double stormMaxSeconds = 180;  // a storm that takes longer is reported short
};

// What differs between the two protocols; everything else is shared.
struct Protocol {
    bool ours = true;
    std::string channel;

    std::string hello(const std::string& token) const {
        if (ours) return R"({"t":"hello","d":{"token":")" + token + "\"}}";
        return R"({"id":1,"connect":{}})" "\n" R"({"id":2,"subscribe":{"channel":")" + channel + "\"}}";
    }
    // True once the connection is signed in (and subscribed).
    bool ready(std::string_view text) const {
        if (ours) return text.rfind(R"({"t":"ready")", 0) == 0;
        return text.find(R"({"id":2,"subscribe")") != std::string_view::npos;
    }
    std::string send(std::size_t seq) const {
        if (ours)
            return R"({"t":"message:send","d":{"channelId":")" + channel + R"(","content":"b )" +
                   std::to_string(seq) + R"(","nonce":"n)" + std::to_string(seq) + "\"}}";
        return R"({"id":)" + std::to_string(seq + 10) + R"(,"publish":{"channel":")" + channel +
               R"(","data":{"content":"b )" + std::to_string(seq) + "\"}}}";
    }
    // Each delivery starts with this; a frame may carry several.
    std::string_view deliveryMark() const { return ours ? R"({"t":"message:new")" : R"("pub":{"data":)"; }
    // Ours answers a ping; the peer takes a client's empty command as a pong
    // to a ping of its own, so it gets none unasked.
    std::string ping() const { return ours ? R"({"t":"ping","d":{"t":1}})" : ""; }
    // The peer's server pings with an empty command and drops who does not answer.
    bool mustPong(std::string_view text) const { return !ours && text == "{}"; }
};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long serverRssKb(int pid) {
    if (pid <= 0) return -1;
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

double serverCpuSeconds(int pid) {
    if (pid <= 0) return 0;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto close = all.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string cur;
    for (char c : all.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (fields.size() < 13) return 0;
    // utime and stime are fields 14 and 15 of the whole line.
    return static_cast<double>(std::stoll(fields[11]) + std::stoll(fields[12])) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

double serverCpuSeconds(const std::vector<int>& pids) {
    double sum = 0;
    for (int pid : pids) sum += serverCpuSeconds(pid);
    return sum;
}

long serverRssKb(const std::vector<int>& pids) {
    long sum = 0;
    for (int pid : pids) {
        long kb = serverRssKb(pid);
        if (kb < 0) return -1;
        sum += kb;
    }
    return pids.empty() ? -1 : sum;
}

// "a,b,c" into its parts.
std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> out;
    for (std::size_t from = 0;;) {
        auto comma = list.find(',', from);
        out.push_back(list.substr(from, comma - from));
        if (comma == std::string::npos) return out;
        from = comma + 1;
    }
}

class Load;

class Conn : public std::enable_shared_from_this<Conn> {
public:
    Conn(asio::io_context& io, Load& load, std::string token) : ws_(io), load_(load), token_(std::move(token)) {}
    void start(const tcp::resolver::results_type& endpoints);
    void send(std::shared_ptr<const std::string> text);
    bool ready = false;
    bool failed = false;

private:
    void read();
    void write();

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer in_;
    std::deque<std::shared_ptr<const std::string>> out_;
    bool writing_ = false;
    Load& load_;
    std::string token_;
};

class Load {
public:
    Load(asio::io_context& io, Settings s) : io_(io), s_(std::move(s)) {}

    std::vector<std::shared_ptr<Conn>> conns;
    std::vector<std::string> tokens;
    std::vector<tcp::resolver::results_type> endpoints;  // one per port, dealt out in turn
    int readyCount = 0;
    int failedCount = 0;
    long long framesSeen = 0;
    Clock::time_point lastFrame = Clock::now();

    // Sent chat messages by sequence number, and what arrived.
    std::vector<Clock::time_point> sentAt;
    std::vector<std::uint32_t> latenciesUs;
    long long deliveries = 0;
    Clock::time_point lastDelivery;

    void onFrame(std::string_view text) {
        ++framesSeen;
        lastFrame = Clock::now();
        const std::string_view mark = proto.deliveryMark();
        for (auto from = text.find(mark); from != std::string_view::npos; from = text.find(mark, from + 1)) {
            auto at = text.find(R"("content":"b )", from);
            if (at == std::string_view::npos) return;
            at += 13;
            std::size_t seq = 0;
            auto [p, ec] = std::from_chars(text.data() + at, text.data() + text.size(), seq);
            (void)p;
            if (ec != std::errc() || seq >= sentAt.size()) continue;
            auto now = Clock::now();
            latenciesUs.push_back(static_cast<std::uint32_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(now - sentAt[seq]).count()));
            ++deliveries;
            lastDelivery = now;
        }
    }

    // Runs the io_context until `done` holds or the time is up.
    bool runUntil(const std::function<bool()>& done, double maxSeconds) {
        auto deadline = Clock::now() + std::chrono::duration<double>(maxSeconds);
        while (!done() && Clock::now() < deadline) io_.run_for(std::chrono::milliseconds(2));
        return done();
    }

    // Opens `count` connections, at most `inFlight` signing in at a time.
    // Gives up when no connection settles for 30 s, so a stuck server shows
    // up as a short count instead of a hang.
    void openConnections(int count, int inFlight) {
        const int base = readyCount + failedCount;
        int started = 0;
        int lastSettled = -1;
        auto lastProgress = Clock::now();
        runUntil(
            [&] {
                int settled = readyCount + failedCount - base;
                if (settled != lastSettled) {
                    lastSettled = settled;
                    lastProgress = Clock::now();
                }
                while (started < count && started - settled < inFlight) {
                    auto c = std::make_shared<Conn>(io_, *this, tokens[conns.size() % tokens.size()]);
                    conns.push_back(c);
                    c->start(endpoints[(conns.size() - 1) % endpoints.size()]);
                    ++started;
                }
                return settled >= count || Clock::now() - lastProgress > std::chrono::seconds(30);
            },
            s_.stormMaxSeconds);
    }

    void settle(double quietSeconds, double maxSeconds) {
        runUntil([&] { return Clock::now() - lastFrame > std::chrono::duration<double>(quietSeconds); }, maxSeconds);
    }

    struct PhaseResult {
        double deliveriesPerSecond, p50Ms, p99Ms, maxMs, clientCpuShare, serverCpuShare;
        long long sent, deliveries, expected;
    };

    PhaseResult chat(double rate, double seconds) {
        latenciesUs.clear();
        deliveries = 0;
        std::vector<std::shared_ptr<Conn>> members(conns.begin(), conns.begin() + s_.members);
        const long long total = static_cast<long long>(rate * seconds);
        sentAt.clear();
        sentAt.reserve(static_cast<std::size_t>(total));
        double cpu0 = cpuSeconds(), srv0 = serverCpuSeconds(s_.serverPids);
        auto start = Clock::now();
        std::size_t next = 0;
        runUntil(
            [&] {
                double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
                auto due = std::min<long long>(total, static_cast<long long>(elapsed * rate));
                while (static_cast<long long>(sentAt.size()) < due) {
                    std::size_t seq = sentAt.size();
                    sentAt.push_back(Clock::now());
                    auto text = std::make_shared<const std::string>(proto.send(seq));
                    members[next++ % members.size()]->send(text);
                }
                return static_cast<long long>(sentAt.size()) >= total;
            },
            seconds * 3 + 10);
        const long long expected = total * s_.members;
        runUntil([&] { return deliveries >= expected; }, 20);
        auto end = deliveries > 0 ? lastDelivery : Clock::now();
        double wall = std::chrono::duration<double>(end - start).count();
        double cpu1 = cpuSeconds(), srv1 = serverCpuSeconds(s_.serverPids);
        std::vector<std::uint32_t> l = latenciesUs;
        std::sort(l.begin(), l.end());
        auto pct = [&](double q) {
            if (l.empty()) return 0.0;
            return l[std::min(l.size() - 1, static_cast<std::size_t>(q * static_cast<double>(l.size())))] / 1000.0;
        };
        return {static_cast<double>(deliveries) / wall, pct(0.50), pct(0.99), l.empty() ? 0.0 : l.back() / 1000.0,
                (cpu1 - cpu0) / wall, (srv1 - srv0) / wall, total, deliveries, expected};
    }

    void pingAll() {
        if (proto.ping().empty()) return;
        auto ping = std::make_shared<const std::string>(proto.ping());
        for (auto& c : conns) {
            if (c->ready) c->send(ping);
        }
    }

    asio::io_context& io_;
    Settings s_;
    Protocol proto;
};

void Conn::start(const tcp::resolver::results_type& endpoints) {
    auto self = shared_from_this();
    beast::get_lowest_layer(ws_).async_connect(endpoints, [self](beast::error_code ec, const tcp::endpoint&) {
        if (ec) {
            self->failed = true;
            ++self->load_.failedCount;
            return;
        }
        beast::get_lowest_layer(self->ws_).expires_never();
        beast::error_code ignored;
        beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true), ignored);
        self->ws_.read_message_max(64 * 1024 * 1024);
        self->ws_.async_handshake(self->load_.s_.host, self->load_.s_.path, [self](beast::error_code ec2) {
            if (ec2) {
                self->failed = true;
                ++self->load_.failedCount;
                return;
            }
            self->send(std::make_shared<const std::string>(self->load_.proto.hello(self->token_)));
            self->read();
        });
    });
}

void Conn::read() {
    ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        if (ec) {
            if (!self->failed) {
                self->failed = true;
                if (!self->ready) ++self->load_.failedCount;
            }
            return;
        }
        auto data = self->in_.cdata();
        std::string_view text(static_cast<const char*>(data.data()), data.size());
        if (self->load_.proto.mustPong(text)) self->send(std::make_shared<const std::string>("{}"));
        if (!self->ready && self->load_.proto.ready(text)) {
            self->ready = true;
            ++self->load_.readyCount;
        }
        self->load_.onFrame(text);
        self->in_.consume(self->in_.size());
        if (self->in_.capacity() > 8192) self->in_.shrink_to_fit();
        self->read();
    });
}

void Conn::send(std::shared_ptr<const std::string> text) {
    out_.push_back(std::move(text));
    if (!writing_) write();
}

void Conn::write() {
    writing_ = true;
    ws_.async_write(asio::buffer(*out_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->out_.pop_front();
        self->writing_ = false;
        if (ec) return;
        if (!self->out_.empty()) self->write();
    });
}

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i], v = argv[i + 1];
        if (k == "--host") s.host = v;
        else if (k == "--port") s.port = v;
        else if (k == "--tokens") s.tokensFile = v;
        else if (k == "--channel") s.channelId = v;
        else if (k == "--members") s.members = std::stoi(v);
        else if (k == "--rate") s.rate = std::stod(v);
        else if (k == "--seconds") s.seconds = std::stod(v);
        else if (k == "--flood-rate") s.floodRate = std::stod(v);
        else if (k == "--flood-seconds") s.floodSeconds = std::stod(v);
        else if (k == "--idle-total") s.idleTotal = std::stoi(v);
        else if (k == "--server-pid") {
            for (const auto& pid : splitList(v)) s.serverPids.push_back(std::stoi(pid));
        }
        else if (k == "--protocol") s.protocol = v;
        else if (k == "--path") s.path = v;
        else if (k == "--in-flight") s.inFlight = std::stoi(v);
        else if (k == "--storm-max-seconds") s.stormMaxSeconds = std::stod(v);
        else {
            std::cerr << "unknown option " << k << "\n";
            return 2;
        }
    }
    asio::io_context io(1);
    Load load(io, s);
    std::ifstream tf(s.tokensFile);
    for (std::string line; std::getline(tf, line);) {
        if (!line.empty()) load.tokens.push_back(line);
    }
    if (s.protocol != "velicor" && s.protocol != "centrifugo") {
        std::cerr << "--protocol is velicor or centrifugo\n";
        return 2;
    }
    load.proto.ours = s.protocol == "velicor";
    load.proto.channel = s.channelId;
    if (!load.proto.ours && load.tokens.empty()) load.tokens.push_back("");  // anonymous connections
    if (load.tokens.empty() || s.channelId.empty()) {
        std::cerr << "need --tokens FILE and --channel ID\n";
        return 2;
    }
    if (load.proto.ours) s.members = std::min<int>(s.members, static_cast<int>(load.tokens.size()));
    load.s_.members = s.members;
    for (const auto& port : splitList(s.port)) load.endpoints.push_back(tcp::resolver(io).resolve(s.host, port));

    // The connect storm: every member at once (a bounded number opening at a
    // time), as after a restart.
    auto t0 = Clock::now();
    double srvConnect0 = serverCpuSeconds(s.serverPids);
    load.openConnections(s.members, s.inFlight);
    double connectWall = std::chrono::duration<double>(Clock::now() - t0).count();
    std::printf("members_connected: %d (failed %d) in %.1f s\n", load.readyCount, load.failedCount, connectWall);
    std::printf("connect_storm_members: %d\n", load.readyCount);
    std::printf("connect_storm_seconds: %.2f\n", connectWall);
    std::printf("connect_storm_server_cpu_s: %.2f\n", serverCpuSeconds(s.serverPids) - srvConnect0);
    load.settle(1.0, 120);
    if (load.readyCount < s.members) return 1;

    auto report = [](const char* name, double rate, const Load::PhaseResult& r) {
        std::printf("%s_rate_msgs_per_s: %.0f\n", name, rate);
        std::printf("%s_messages_sent: %lld, deliveries: %lld of %lld\n", name, r.sent, r.deliveries, r.expected);
        std::printf("%s_deliveries_per_s: %.0f\n", name, r.deliveriesPerSecond);
        std::printf("%s_p50_ms: %.2f\n%s_p99_ms: %.2f\n", name, r.p50Ms, name, r.p99Ms);
        if (r.serverCpuShare > 0)
            std::printf("%s_deliveries_per_server_cpu_s: %.0f\n", name, r.deliveriesPerSecond / r.serverCpuShare);
        std::printf("%s_latency_ms: p50 %.2f, p99 %.2f, max %.2f\n", name, r.p50Ms, r.p99Ms, r.maxMs);
        std::printf("%s_cpu_share: load client %.0f%%, server %.0f%% (of one core)\n", name, r.clientCpuShare * 100,
                    r.serverCpuShare * 100);
    };
    report("steady", s.rate, load.chat(s.rate, s.seconds));
    load.settle(1.0, 30);
    load.pingAll();
    report("flood", s.floodRate, load.chat(s.floodRate, s.floodSeconds));
    load.settle(1.0, 60);
    load.pingAll();

    long before = serverRssKb(s.serverPids);
    int extra = std::max(0, s.idleTotal - static_cast<int>(load.conns.size()));
    auto t1 = Clock::now();
    double cpuIdle0 = cpuSeconds();
    double srvIdle0 = serverCpuSeconds(s.serverPids);
    load.openConnections(extra, s.inFlight);
    double stormWall = std::chrono::duration<double>(Clock::now() - t1).count();
    double stormCpu = serverCpuSeconds(s.serverPids) - srvIdle0;
    load.settle(2.0, 300);
    long after = serverRssKb(s.serverPids);
    std::printf("connect_storm_total: %d\n", load.readyCount);
    std::printf("connect_storm_total_seconds: %.2f\n", stormWall);
    std::printf("connect_storm_total_server_cpu_s: %.2f\n", stormCpu);
    std::printf("idle_connections_open: %d (failed %d) in %.1f s, load client cpu %.0f%%\n", load.readyCount,
                load.failedCount, std::chrono::duration<double>(Clock::now() - t1).count(),
                100 * (cpuSeconds() - cpuIdle0) / std::chrono::duration<double>(Clock::now() - t1).count());
    std::printf("server_rss_kb: %ld with %d members, %ld with %d connections\n", before, s.members, after,
                load.readyCount);
    // The difference can be flattered by memory the flood left behind and
    // the allocator reuses; the whole RSS over all connections is a bound
    // that nothing can flatter.
    if (extra > 0) std::printf("server_rss_per_idle_connection_kb: %.1f\n", static_cast<double>(after - before) / extra);
    if (load.readyCount > 0) {
        std::printf("server_rss_per_connection_upper_bound_kb: %.1f\n",
                    static_cast<double>(after) / load.readyCount);
    }
    return 0;
}
