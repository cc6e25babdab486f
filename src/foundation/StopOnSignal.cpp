/*
 * Turns SIGINT and SIGTERM into calls of a stop function on a waiter thread: the signals stay
 * blocked, the waiter takes one with sigwait, then repeats the stop call every 20 ms until its
 * owner is destroyed.
 */
#include "foundation/StopOnSignal.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>

namespace kvnt {
namespace {

sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void BlockStopSignals()
{
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

StopOnSignal::StopOnSignal(std::function<void()> stop)
    : waiter_([this, stop = std::move(stop)] {
          const sigset_t signals = StopSignals();
          int received = 0;
          // Relies on BlockStopSignals having run in every thread; elsewhere the default action
          // could end the process first.
          sigwait(&signals, &received);
          while (!finished_) {
              stop();
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
      })
{
}

StopOnSignal::~StopOnSignal()
{
    // Set before waking the waiter, so after sigwait returns the loop does not call stop at all.
    finished_ = true;
    pthread_kill(waiter_.native_handle(), SIGTERM);  // wakes the waiter if no signal came
    waiter_.join();
}

} // namespace kvnt
