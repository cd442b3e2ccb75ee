// A bounded pool of database connections shared by the server's threads: a thread borrows one
// for a request and gives it back; a connection that failed is dropped instead.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace brisquel::server {

// Lends connections out as leases, each of which gives its connection back from its destructor.
// acquire takes an idle connection first, makes a new one while made_ is below limit_, and
// otherwise waits until giveBack wakes it. Returning a connection to idle_ leaves made_ unchanged,
// while dropping one lowers it and so makes room for a new one. A lease holds a plain pointer to
// the pool, so the pool must outlive it.
template <typename Connection>
class ConnectionPool {
  public:
    using Factory = std::function<std::unique_ptr<Connection>()>;

    ConnectionPool(size_t limit, Factory make) : limit_(limit), make_(std::move(make)) {}

    class Lease {
      public:
        Lease(ConnectionPool* pool, std::unique_ptr<Connection> connection)
            : pool_(pool), connection_(std::move(connection)) {}
        Lease(Lease&&) = default;
        ~Lease() {
            if (pool_ != nullptr) {
                pool_->giveBack(std::move(connection_), keep_);
            }
        }
        Connection& operator*() { return *connection_; }
        Connection* operator->() { return connection_.get(); }
        // The connection is not given back (it broke).
        void discard() { keep_ = false; }

      private:
        ConnectionPool* pool_;
        std::unique_ptr<Connection> connection_;
        bool keep_ = true;
    };

    Lease acquire() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !idle_.empty() || made_ < limit_; });
        if (!idle_.empty()) {
            std::unique_ptr<Connection> connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(connection));
        }
        // The place is claimed before the lock is released, so other threads cannot pass the limit
        // while make_ runs. Connecting may be slow, and without the lock others can still borrow
        // and return.
        ++made_;
        lock.unlock();
        try {
            return Lease(this, make_());
        } catch (...) {
            // The claimed place is handed back and a waiter woken, or it would sleep on although
            // there is room.
            lock.lock();
            --made_;
            ready_.notify_one();
            throw;
        }
    }

  private:
    void giveBack(std::unique_ptr<Connection> connection, bool keep) {
        std::lock_guard lock(mutex_);
        if (keep && connection) {
            idle_.push_back(std::move(connection));
        } else {
            --made_;
        }
        ready_.notify_one();
    }

    size_t limit_;
    Factory make_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::vector<std::unique_ptr<Connection>> idle_;
    size_t made_ = 0;
};

}  // namespace brisquel::server
