#pragma once
#include <QString>

namespace kvnt {

// Vemra's one-instance mark, a lock file in the user's runtime folder. Escalate takes the same
// lock: it waits for Vemra to end and keeps Vemra from starting while programs are swapped.
QString InstanceLockPath();

} // namespace kvnt
