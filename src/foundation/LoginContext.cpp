/*
 * Maps each login kind to the one-character text that is stored or sent; Single gives "0".
 */
#include "foundation/LoginContext.h"

namespace kvnt {

std::string KindText(LoginKind kind)
{
    switch (kind) {
    case LoginKind::SubUser:
        return "1";
    case LoginKind::TaxOfficer:
        return "2";
    case LoginKind::Single:
        break;
    }
    return "0";
}

} // namespace kvnt
