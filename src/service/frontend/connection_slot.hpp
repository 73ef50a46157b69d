#pragma once
// Counts one open TCP connection for as long as it lives, on its worker and in connectNum, and
// keeps it on the list of connections that have not logged in until it does.

#include <atomic>
#include <memory>
#include <utility>

#include "service/frontend/front_state.hpp"

class ConnectionSlot {
  public:
    ConnectionSlot(std::shared_ptr<FrontState> front, std::atomic<int>* workerCount)
        : front_(std::move(front)), workerCount_(workerCount), anonymousId_(front_->anonymous.add()) {
        ++front_->connectNum;
        ++*workerCount_;
    }
    ~ConnectionSlot() { release(); }
    ConnectionSlot(ConnectionSlot&& other) noexcept
        : front_(std::move(other.front_)),
          workerCount_(other.workerCount_),
          anonymousId_(std::exchange(other.anonymousId_, 0)),
          counted_(std::exchange(other.counted_, false)) {}
    ConnectionSlot(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(const ConnectionSlot&) = delete;
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;

    FrontState& front() const { return *front_; }

    // How the connection is closed when it is the oldest not logged in and the slots run out.
    void onEvict(AnonymousConnections::Evict evict) {
        if (anonymousId_ != 0) front_->anonymous.setEvict(anonymousId_, std::move(evict));
    }
    // The connection is being closed: its place is free before the peer can see the close, so a
    // client that saw it go never finds it still counted.
    void release() {
        if (!counted_) return;
        counted_ = false;
        loggedIn();
        --front_->connectNum;
        --*workerCount_;
    }
    // The session logged in: it keeps its slot whatever comes.
    void loggedIn() {
        if (anonymousId_ != 0) front_->anonymous.remove(std::exchange(anonymousId_, 0));
    }

  private:
    std::shared_ptr<FrontState> front_;
    std::atomic<int>* workerCount_;
    std::uint64_t anonymousId_;
    bool counted_ = true;
};
