// loadinfo: the login reply, "@"-separated.
//   single user (usertype 0), 10 fields:
//     NSRLSH@NSR_MC@FYHH@PayerPhoneFill@SWJG_DM@SWJG_MC@ServerDate@NSRSBH@SSGLY_DM@KeyFlagA
//   sub-user (usertype 1), 12 fields:
//     NSRLSH@NSR_MC@FYHH@PayerPhoneFill@SWJG_DM@SWJG_MC@ServerDate@NSRSBH@MainUserFlag@SSGLY_DM@KeyFlagA@KeyFlagB
//   tax officer (usertype 4): "name（office）", shown by the client as the logged-in person.
// The third field is not read by the client; it carries the sub-user number that logged in.
#include "CommandTable.h"

#include <vector>

namespace kvnt::bureau {
namespace {

std::string JoinFields(const std::vector<std::string>& fields)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += (i ? "@" : "") + fields[i];
    return out;
}

BureauReply LoadInfo(const CommandCall& call)
{
    const Caller& c = call.caller;
    if (c.IsOfficer())
        return BureauReply::Text(c.officer->name + "（" + c.officer->officeName + "）");
    const Taxpayer& t = *c.taxpayer;
    const UserAccount& u = *c.user;
    std::vector<std::string> fields{t.nsrlsh,     t.name,       u.fyhh,     t.payerPhoneFill,
                                    t.officeCode, t.officeName, call.today, t.taxNumber};
    if (c.IsSubUserLogin())
        fields.insert(fields.end(), {u.mainFlag, t.officerCode, u.keyFlagA, u.keyFlagB});
    else
        fields.insert(fields.end(), {t.officerCode, u.keyFlagA});
    return BureauReply::Text(JoinFields(fields));
}

} // namespace

void AddLoginCommands(CommandTable& table)
{
    table.Add("loadinfo", {.handler = LoadInfo, .taxpayersOnly = false});
}

} // namespace kvnt::bureau
