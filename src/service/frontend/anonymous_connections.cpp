#include "service/frontend/anonymous_connections.hpp"

std::uint64_t AnonymousConnections::add() {
    std::lock_guard lock(mutex_);
    const std::uint64_t id = next_++;
    open_.emplace(id, Evict{});
    return id;
}

void AnonymousConnections::setEvict(std::uint64_t id, Evict evict) {
    std::lock_guard lock(mutex_);
    if (const auto it = open_.find(id); it != open_.end()) it->second = std::move(evict);
}

void AnonymousConnections::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    open_.erase(id);
}

bool AnonymousConnections::evictOldest() {
    Evict evict;
    {
        std::lock_guard lock(mutex_);
        // A connection whose close is not known yet is still being set up on the accepting thread.
        auto it = open_.begin();
        while (it != open_.end() && !it->second)
            ++it;
        if (it == open_.end()) return false;
        evict = std::move(it->second);
        open_.erase(it);
    }
    evict();  // outside the lock: it posts, and the connection's end calls remove()
    return true;
}

std::size_t AnonymousConnections::size() const {
    std::lock_guard lock(mutex_);
    return open_.size();
}
