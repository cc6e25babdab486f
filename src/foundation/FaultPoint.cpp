#include "foundation/FaultPoint.h"

#ifdef KVNT_FAULT_POINTS
#include <cstdlib>
#include <unistd.h>

namespace kvnt {

bool FaultRequested(std::string_view point)
{
    const char* fault = std::getenv("KVNT_FAULT");
    return fault && point == fault;
}

void FaultPoint(std::string_view point)
{
    const char* fault = std::getenv("KVNT_FAULT");
    if (!fault)
        return;
    const std::string_view named(fault);
    const std::size_t colon = named.rfind(':');
    if (named.substr(0, colon) != point)
        return;
    // Only one point is named at a time: one count is enough.
    static long hits = 0;
    if (colon == std::string_view::npos || ++hits >= std::strtol(fault + colon + 1, nullptr, 10))
        _exit(75);
}

} // namespace kvnt
#endif
