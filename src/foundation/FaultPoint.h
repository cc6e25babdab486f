#pragma once
#include <string_view>

namespace kvnt {

// Crash points for the tests that kill a program in the middle of a transaction: the
// environment variable KVNT_FAULT names the point at which the process ends at once, as a power
// cut would end it. They exist only in builds that build the tests (KVNT_FAULT_POINTS); in any
// other build every call is empty and the variable is never read.
#ifdef KVNT_FAULT_POINTS
// True when KVNT_FAULT names this point (for faults that are not a crash).
bool FaultRequested(std::string_view point);
// Ends the process with exit status 75, without unwinding or flushing, when KVNT_FAULT names it;
// "name:N" ends it the N-th time the point is reached (a batch killed at its N-th invoice).
void FaultPoint(std::string_view point);
#else
inline bool FaultRequested(std::string_view) { return false; }
inline void FaultPoint(std::string_view) {}
#endif

} // namespace kvnt
