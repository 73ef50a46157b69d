#pragma once
// The open connections that have not logged in, oldest first. When every connection slot is taken,
// the oldest of them makes room for a new one: a local page that opens hundreds of connections
// and never logs in cannot lock everyone else out, and a logged-in session is never on the list.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

class AnonymousConnections {
  public:
    // Closes the connection from any thread (it posts the close to the connection's own loop).
    using Evict = std::function<void()>;

    // A new connection, not logged in; its id for the calls below (never 0).
    std::uint64_t add();
    // How the connection `id` is closed; a connection that changes hands (an upgrade) sets it again.
    void setEvict(std::uint64_t id, Evict evict);
    // Logged in or closed: no longer to be evicted.
    void remove(std::uint64_t id);
    // Closes the oldest connection that can be closed; false when there is none.
    bool evictOldest();
    std::size_t size() const;

  private:
    mutable std::mutex mutex_;
    std::uint64_t next_ = 1;
    std::map<std::uint64_t, Evict> open_;  // ids grow: the first is the oldest
};
