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
    if (FaultRequested(point))
        _exit(75);
}

} // namespace kvnt
#endif
