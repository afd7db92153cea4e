#include "gateway/handover.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include "gateway/session.h"

namespace velicor::gateway {
namespace asio = boost::asio;

NetworkThread::NetworkThread(asio::io_context& io) : io_(&io) {}

NetworkThread::NetworkThread() : own_(std::make_unique<asio::io_context>(1)), io_(own_.get()) {
    thread_ = std::thread([io = io_] {
        auto guard = asio::make_work_guard(*io);
        io->run();
    });
}

NetworkThread::~NetworkThread() {
    stop();
    // Sessions close their sockets while their io_context still exists.
    touched_.clear();
    sessions_.clear();
    own_.reset();
}

void NetworkThread::stop() {
    if (!own_) return;
    own_->stop();
    if (thread_.joinable()) thread_.join();
}

void NetworkThread::adopt(std::shared_ptr<Session> session) {
    Session* key = session.get();
    sessions_.emplace(key, std::move(session));
}

void NetworkThread::touched(Session& session) {
    if (session.touched_) return;
    session.touched_ = true;
    touched_.push_back(session.shared_from_this());
}

void NetworkThread::apply(std::vector<Handed>& batch) {
    stats_.batches.fetch_add(1, std::memory_order_relaxed);
    for (Handed& h : batch) {
        Session& s = *h.session;
        switch (h.kind) {
            case Handed::Kind::Frame: s.take(h.frame); break;
            case Handed::Kind::Close:
                touched(s);
                s.closeWith(h.code);
                break;
            case Handed::Kind::Resume:
                touched(s);
                s.resume();
                break;
            case Handed::Kind::Release:
                s.released();
                sessions_.erase(&s);
                break;
        }
    }
    // Everything this batch queued for one connection leaves in one write.
    for (auto& s : touched_) {
        s->touched_ = false;
        s->flush();
    }
    touched_.clear();
}

Handover::Handover(asio::any_io_executor hub, std::vector<NetworkThread*> threads, std::size_t hubThread)
    : hub_(std::move(hub)), threads_(std::move(threads)), hubThread_(hubThread), boxes_(threads_.size()) {}

void Handover::push(std::size_t thread, Handed item) {
    boxes_[thread].push_back(std::move(item));
    if (scheduled_) return;
    // Everything the hub does until this runs joins the same batches.
    scheduled_ = true;
    asio::post(hub_, [this] { flush(); });
}

void Handover::flush() {
    scheduled_ = false;
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
        if (boxes_[i].empty()) continue;
        std::vector<Handed> batch;
        batch.reserve(boxes_[i].size());
        batch.swap(boxes_[i]);
        if (i == hubThread_) {
            threads_[i]->apply(batch);
        } else {
            asio::post(threads_[i]->executor(), [t = threads_[i], batch = std::move(batch)]() mutable { t->apply(batch); });
        }
    }
}

}  // namespace velicor::gateway
