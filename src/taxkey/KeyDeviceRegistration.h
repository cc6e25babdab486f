#pragma once
#include <string>

namespace kvnt {

// The one-time registration of the software tax-key device: prepares its folder
// programDir + "taxkey/". Returns "" on success, otherwise the path that failed.
std::string RegisterKeyDevice(const std::string& programDir);

} // namespace kvnt
