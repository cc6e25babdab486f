#pragma once
#include <atomic>
#include <functional>
#include <thread>

namespace kvnt {

// SIGINT and SIGTERM end a server between requests: BlockStopSignals blocks them in the calling
// thread, and every thread started after it inherits that; then one thread waits for them with
// sigwait, so that stopping never runs inside a signal handler. Call it before any thread starts.
void BlockStopSignals();

// While it lives, a signal calls `stop`, again and again until the object goes: a stop that
// comes before the server's loop has begun would be lost.
class StopOnSignal {
public:
    explicit StopOnSignal(std::function<void()> stop);
    ~StopOnSignal();
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

private:
    std::atomic<bool> finished_{false};
    std::thread waiter_;
};

} // namespace kvnt
