// updateversion (Version, DbmVersion): "PROGRAM@DBM@MARK". PROGRAM and DBM are the download
//   prefixes of a newer published program and upgrade program (UpdatePublisher), https:// ones
//   when the bureau serves TLS, or texts beginning with "■" when there is none; MARK is the
//   bulletin mark.
// updatepwdinfo (NEWPWD): changes the caller's password. The client takes a reply beginning
//   with "■" as the confirmation, so success begins with "■" and refusals do not.
#include "CommandTable.h"

#include "PasswordHash.h"
#include "maintenance/UpdateManifest.h"

namespace kvnt::bureau {
namespace {

// The download prefix of a published program (a path below BaseUrl, UpdatePublisher), when it
// is newer than the client's.
std::string Offer(const CommandCall& call, const std::string& versionKey, const std::string& urlKey,
                  const std::string& clientVersion, const std::string& noneText)
{
    const std::string url = call.store.Setting(urlKey);
    return package::IsNewerVersion(call.store.Setting(versionKey), clientVersion) && !url.empty()
               ? call.baseUrl + "/" + url
               : noneText;
}

BureauReply UpdateVersion(const CommandCall& call)
{
    for (const char* name : {"Version", "DbmVersion"}) {
        if (call.request.Value(name).empty())
            return BureauReply::Refusal(std::string("缺少参数") + name + "！");
    }
    return BureauReply::Text(
        Offer(call, "program_version", "program_url", call.request.Value("Version"), "■没有新的程序版本") + "@" +
        Offer(call, "schema_version", "dbm_url", call.request.Value("DbmVersion"), "■没有新的数据库版本") + "@" +
        call.store.Setting("bulletin_mark"));
}

// The client lets only digits and the characters "A" to "z" be typed, at most 20.
bool IsAcceptablePassword(const std::string& password)
{
    if (password.empty() || password.size() > 20)
        return false;
    for (char c : password) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'z')))
            return false;
    }
    return true;
}

BureauReply UpdatePassword(const CommandCall& call)
{
    const std::string fresh = call.request.Value("NEWPWD");
    if (fresh.empty())
        return BureauReply::Refusal("缺少参数NEWPWD！");
    if (!IsAcceptablePassword(fresh))
        return BureauReply::Refusal("新密码只能由大小写字母和数字组成，最长20位！");
    call.store.SetUserPasswordHash(call.caller.user->nsrlsh, call.caller.user->fyhh, PasswordHash::Make(fresh));
    return BureauReply::Text("■密码修改成功！");
}

} // namespace

void AddMaintenanceCommands(CommandTable& table)
{
    table.Add("updateversion", {.handler = UpdateVersion, .taxpayersOnly = false});
    table.Add("updatepwdinfo", {.handler = UpdatePassword, .needsFullRequest = true, .refusalMark = "密码修改失败："});
}

} // namespace kvnt::bureau
