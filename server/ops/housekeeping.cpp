#include "ops/housekeeping.h"

#include <boost/asio/post.hpp>
#include <iostream>

#include "core/crypto.h"
#include "store/store.h"

namespace velicor {

SessionPurge::SessionPurge(boost::asio::io_context& io, boost::asio::any_io_executor storage, Store& store,
                           std::chrono::milliseconds every)
    : timer_(io), storage_(std::move(storage)), store_(store), every_(every), alive_(std::make_shared<std::atomic<bool>>(true)) {}

SessionPurge::~SessionPurge() { stop(); }

void SessionPurge::start() { schedule(); }

void SessionPurge::stop() {
    *alive_ = false;
    timer_.cancel();
}

void SessionPurge::schedule() {
    timer_.expires_after(every_);
    timer_.async_wait([this, alive = alive_](const boost::system::error_code& ec) {
        if (ec || !*alive) return;
        boost::asio::post(storage_, [this, alive] {
            if (!*alive) return;
            try {
                store_.purgeExpiredSessions(nowMillis());
            } catch (const std::exception& e) {
                std::cerr << "velicor-server: session purge failed: " << e.what() << "\n";  // tried again next time
            }
        });
        schedule();
    });
}

}  // namespace velicor
