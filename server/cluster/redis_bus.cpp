#include "cluster/redis_bus.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <iostream>

namespace velicor::cluster {
namespace {

// Publications queued while Redis is away are dropped past this many: they are
// live events, stale by the time it is back, and the beats repair the state.
constexpr std::size_t kMaxQueued = 10'000;
constexpr int kCommandTimeoutMs = 1'000;
constexpr int kRetryMs = 300;

}  // namespace

RedisBus::RedisBus(RedisTarget target, boost::asio::any_io_executor home)
    : target_(std::move(target)),
      home_(std::move(home)),
      // Publications ignore the database number; the channel carries it so two
      // clusters sharing one Redis on different databases never hear each other.
      channel_("velicor:events:" + std::to_string(target_.db)),
      writer_(target_, kCommandTimeoutMs),
      subscriber_(target_, 0) {}

RedisBus::~RedisBus() { stop(); }

void RedisBus::start(Receive receive) {
    receive_ = std::move(receive);
    writeThread_ = std::thread([this] { writeLoop(); });
    readThread_ = std::thread([this] { readLoop(); });
    // Listening before the caller reads the kept states: nothing published in
    // between is missed. Bounded, so a Redis that is down delays nothing much.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::seconds(2), [this] { return subscribed_ || stopping_; });
}

void RedisBus::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (writeThread_.joinable()) writeThread_.join();
    // The subscriber blocks on its socket: shut that until the thread notices (it
    // may be between two connections); connecting gives up within seconds anyway.
    for (int i = 0; readThread_.joinable() && !readDone_.load() && i < 500; ++i) {
        subscriber_.interrupt();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (readThread_.joinable()) readThread_.join();
}

void RedisBus::enqueue(RedisCommand command) {
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kMaxQueued) queue_.pop_front();
        queue_.push_back(std::move(command));
    }
    wake_.notify_one();
}

void RedisBus::publish(std::string payload) { enqueue({"PUBLISH", channel_, std::move(payload)}); }

void RedisBus::keepState(const std::string& nodeId, std::string state, std::int64_t ttlMs) {
    if (state.empty()) return enqueue({"DEL", stateKey(nodeId)});
    enqueue({"SET", stateKey(nodeId), std::move(state), "PX", std::to_string(ttlMs)});
}

std::vector<std::pair<std::string, std::string>> RedisBus::loadStates() {
    std::vector<std::pair<std::string, std::string>> out;
    RedisConn conn(target_, kCommandTimeoutMs);
    std::string cursor = "0";
    // SCAN visits every key once in a bounded number of rounds; instances are few.
    for (int round = 0; round < 1000; ++round) {
        auto page = conn.command({"SCAN", cursor, "MATCH", "velicor:node:*", "COUNT", "1000"});
        if (!page || page->kind != RedisReply::Kind::Array || page->items.size() != 2) {
            outage("reading the other instances' state", conn.lastError());
            return out;
        }
        cursor = page->items[0].text;
        RedisCommand get{"MGET"};
        for (const auto& key : page->items[1].items) get.push_back(key.text);
        if (get.size() > 1) {
            auto values = conn.command(get);
            if (values && values->kind == RedisReply::Kind::Array && values->items.size() + 1 == get.size()) {
                const std::string prefix = stateKey("");
                for (std::size_t i = 0; i < values->items.size(); ++i) {
                    if (values->items[i].kind != RedisReply::Kind::Text) continue;  // expired meanwhile
                    out.emplace_back(get[i + 1].substr(prefix.size()), values->items[i].text);
                }
            }
        }
        if (cursor == "0") break;
    }
    return out;
}

bool RedisBus::pause(int ms) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
    return !stopping_;
}

void RedisBus::outage(const char* what, const std::string& why) {
    // Once per outage and road, with the address but never the password.
    std::atomic<bool>& down = std::string_view(what).find("receiv") != std::string_view::npos ? subscriberDown_ : writerDown_;
    if (down.exchange(true)) return;
    std::cerr << "velicor-server: Redis at " << target_.describe() << " failed while " << what << ": " << why
              << "; other instances miss this one's events until it is back\n";
}

void RedisBus::recovered(const char* what) {
    std::atomic<bool>& down = std::string_view(what).find("receiv") != std::string_view::npos ? subscriberDown_ : writerDown_;
    if (down.exchange(false)) std::cerr << "velicor-server: Redis at " << target_.describe() << " back for " << what << "\n";
}

void RedisBus::writeLoop() {
    for (;;) {
        std::vector<RedisCommand> batch;
        bool last = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            last = stopping_;
            batch.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.end()));
            queue_.clear();
        }
        if (!batch.empty()) {
            if (writer_.pipeline(batch)) {
                recovered("sending");
            } else {
                outage("sending", writer_.lastError());
                if (!last && !pause(kRetryMs)) last = true;
            }
        }
        if (last) return;  // what was queued at the stop had its one try
    }
}

void RedisBus::readLoop() {
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        if (subscriber_.send({"SUBSCRIBE", channel_}) && subscriber_.read()) {
            recovered("receiving");
            {
                std::lock_guard lock(mutex_);
                subscribed_ = true;
            }
            wake_.notify_all();
            while (auto reply = subscriber_.read()) {
                if (reply->kind != RedisReply::Kind::Array || reply->items.size() != 3 ||
                    reply->items[0].text != "message")
                    continue;
                boost::asio::post(home_, [receive = receive_, payload = std::move(reply->items[2].text)]() mutable {
                    receive(std::move(payload));
                });
            }
        }
        {
            std::lock_guard lock(mutex_);
            if (stopping_) break;
        }
        outage("receiving", subscriber_.lastError());
        if (!pause(kRetryMs)) break;
    }
    readDone_ = true;
}

}  // namespace velicor::cluster
