#pragma once
#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kvnt::bureau {

// The HTTP server's workers and the connections waiting for one, `connections` at most in all: a
// connection beyond them is turned away at once (Overflowing() is true while it is handled, on the thread
// that accepted it), so that what the bureau holds stays bounded however many clients connect.
class ConnectionQueue : public httplib::TaskQueue {
public:
    ConnectionQueue(std::size_t workers, std::size_t connections);
    ~ConnectionQueue() override;

    void enqueue(std::function<void()> connection) override;
    void shutdown() override;

    static bool Overflowing();

private:
    void Work();

    std::size_t connections_;
    std::size_t held_ = 0;  // being served or waiting
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

} // namespace kvnt::bureau
