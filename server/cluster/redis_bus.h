#pragma once
// The bus over Redis: pub/sub on one channel for events, one key per instance
// (with an expiry) for its presence and voice seats.
//
// Two threads with blocking hiredis calls rather than hiredis's asynchronous
// API on our event loop: the network thread never waits on Redis and needs no
// adapter for hiredis 0.14's event hooks; one writer thread keeps publications
// in the order they were made; the subscriber blocks on its socket and posts
// what arrives to the network thread. Both reconnect on their own, so a Redis
// restart costs the events sent while it was away (the next beat of every
// instance puts its state right again).
#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "cluster/bus.h"
#include "cluster/redis_conn.h"

namespace velicor::cluster {

class RedisBus final : public Bus {
public:
    RedisBus(RedisTarget target, boost::asio::any_io_executor home);
    ~RedisBus() override;

    void start(Receive receive) override;
    void stop() override;
    void publish(std::string payload) override;
    void keepState(const std::string& nodeId, std::string state, std::int64_t ttlMs) override;
    std::vector<std::pair<std::string, std::string>> loadStates() override;

    static std::string stateKey(const std::string& nodeId) { return "velicor:node:" + nodeId; }

private:
    void enqueue(RedisCommand command);
    void writeLoop();
    void readLoop();
    bool pause(int ms);  // false once stopping
    void outage(const char* what, const std::string& why);
    void recovered(const char* what);

    RedisTarget target_;
    boost::asio::any_io_executor home_;
    std::string channel_;
    Receive receive_;

    RedisConn writer_;
    RedisConn subscriber_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<RedisCommand> queue_;
    bool stopping_ = false;
    std::atomic<bool> writerDown_{false};
    std::atomic<bool> subscriberDown_{false};
    std::atomic<bool> readDone_{false};
    bool subscribed_ = false;  // under mutex_
    std::thread writeThread_;
    std::thread readThread_;
};

}  // namespace velicor::cluster
