#include "ConnectionQueue.h"

namespace kvnt::bureau {
namespace {

thread_local bool overflowing = false;

} // namespace

ConnectionQueue::ConnectionQueue(std::size_t workers, std::size_t connections) : connections_(connections)
{
    for (std::size_t i = 0; i < workers; ++i)
        workers_.emplace_back([this] { Work(); });
}

ConnectionQueue::~ConnectionQueue()
{
    shutdown();
}

bool ConnectionQueue::Overflowing()
{
    return overflowing;
}

void ConnectionQueue::enqueue(std::function<void()> connection)
{
    {
        std::lock_guard lock(mutex_);
        // Counted until served, not until a worker takes it: how fast the workers wake up must
        // not change how many connections are held.
        if (held_ < connections_) {
            ++held_;
            queue_.push_back(std::move(connection));
            ready_.notify_one();
            return;
        }
    }
    // The connection's own task closes it: run at once, it sees the overflow and answers nothing more.
    overflowing = true;
    connection();
    overflowing = false;
}

void ConnectionQueue::shutdown()
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
    }
    ready_.notify_all();
    for (std::thread& worker : workers_)
        worker.join();
}

void ConnectionQueue::Work()
{
    for (;;) {
        std::function<void()> connection;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            connection = std::move(queue_.front());
            queue_.pop_front();
        }
        connection();
        std::lock_guard lock(mutex_);
        --held_;
    }
}

} // namespace kvnt::bureau
