#pragma once
// Events raised on the storage thread, handed over to the thread that owns their
// listener (the gateway's hub lives on the network thread).
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>
#include <exception>
#include <iostream>
#include <utility>

#include "core/events.h"

namespace velicor {

class PostingEvents final : public Events {
public:
    PostingEvents(boost::asio::any_io_executor target, Events& inner) : target_(std::move(target)), inner_(inner) {}

    void serverCreated(const std::string& s, const std::string& u) override {
        post([=](Events& e) { e.serverCreated(s, u); });
    }
    void serverUpdated(const std::string& s) override {
        post([=](Events& e) { e.serverUpdated(s); });
    }
    void memberJoined(const std::string& s, const std::string& u) override {
        post([=](Events& e) { e.memberJoined(s, u); });
    }
    void memberRemoved(const std::string& s, const std::string& u) override {
        post([=](Events& e) { e.memberRemoved(s, u); });
    }
    void friendsChanged(const std::string& a, const std::string& b) override {
        post([=](Events& e) { e.friendsChanged(a, b); });
    }
    void questsChanged(const std::string& s) override {
        post([=](Events& e) { e.questsChanged(s); });
    }
    void dmChannelChanged(const std::string& d) override {
        post([=](Events& e) { e.dmChannelChanged(d); });
    }
    void moderation(const std::string& s, const std::string& t, const std::string& a,
                    const std::optional<std::string>& r, const std::string& by) override {
        post([=](Events& e) { e.moderation(s, t, a, r, by); });
    }
    void userChanged(const std::string& u) override {
        post([=](Events& e) { e.userChanged(u); });
    }
    void sessionsRevoked(const std::string& u) override {
        post([=](Events& e) { e.sessionsRevoked(u); });
    }

private:
    template <class F>
    void post(F f) {
        boost::asio::post(target_, [this, f = std::move(f)] {
            try {
                f(inner_);
            } catch (const std::exception& ex) {
                // The change is committed; only its live notification is lost.
                std::cerr << "velicor-server: live update failed: " << ex.what() << "\n";
            }
        });
    }

    boost::asio::any_io_executor target_;
    Events& inner_;
};

}  // namespace velicor
