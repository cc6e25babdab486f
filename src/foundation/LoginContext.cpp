#include "foundation/LoginContext.h"

namespace kvnt {

LoginContext& CurrentLogin()
{
    static LoginContext context;
    return context;
}

} // namespace kvnt
