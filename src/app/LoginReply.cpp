/*
 * Parses loadinfo replies into the login context. A taxpayer reply is split on "@", each field
 * trimmed and assigned by its position, with the user kind choosing the layout of the last fields.
 */
#include "app/LoginReply.h"

#include "foundation/Helpers.h"
#include "foundation/LoginContext.h"

#include <vector>

namespace kvnt {

bool ApplyTaxpayerReply(const std::string& reply, LoginKind userKind, LoginContext& login)
{
    std::vector<std::string> field = SplitText(reply, '@');
    for (std::string& f : field)
        f = Trim(f);
    const bool subUser = userKind == LoginKind::SubUser;
    // A sub-user needs 12 fields and any other kind 10; extra fields are ignored, and a short
    // reply returns before anything is written.
    if (field.size() < (subUser ? 12u : 10u))
        return false;

    login.NSRLSH = field[0];
    login.NSR_MC = field[1];
    // field[2] is sent by the server and has no use here.
    login.PayerPhoneFill = field[3];
    login.SWJG_DM = field[4];
    login.SWJG_MC = field[5];
    login.ServerDate = field[6];
    login.NSRSBH = field[7];
    if (subUser) {
        login.MainUserFlag = field[8] == "1";
        login.SSGLY_DM = field[9];
        login.KeyFlagA = field[10] == "1";
        login.KeyFlagB = field[11] == "1";
    } else {
        login.SSGLY_DM = field[8];
        login.KeyFlagA = field[9] == "1";
        // A single user's reply has no second key flag, so KeyFlagB is always set.
        login.KeyFlagB = true;
    }
    return true;
}

void ApplyOfficerReply(const std::string& reply, LoginContext& login)
{
    login.NSRLSH = login.TypedUserId;
    login.NSR_MC = reply;
}

} // namespace kvnt
