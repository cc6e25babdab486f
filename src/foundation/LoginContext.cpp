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

LoginKind KindFromText(const std::string& text)
{
    if (text == "1")
        return LoginKind::SubUser;
    if (text == "2")
        return LoginKind::TaxOfficer;
    return LoginKind::Single;
}

} // namespace kvnt
