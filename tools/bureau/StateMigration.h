#pragma once
#include "Database.h"

#include <cstdint>
#include <string>

namespace kvnt::bureau {

// Moves the SQLite state in `fromDir` (brought up to date first) into `target`, every table
// whole, in one transaction: all of it arrives or nothing does. Refused (StoreError) when the
// target already holds taxpayers or tax officers. Returns the number of rows moved.
std::int64_t MoveState(const std::string& fromDir, Database& target);

} // namespace kvnt::bureau
