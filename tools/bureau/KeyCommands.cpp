// getencryinfo (DataStr, EnKey, Random; POST, body = the data): seals a text that a tax key
//   formatted (approval or one stock range) for the key EnKey and its random Random, after
//   checking it against the caller's offline approval and stock (KeyRegistry::SealFor; an approval
//   is refused while the key reports records it has not uploaded). The reply
//   is the sealed text the client writes into the key unchanged. A stock range sealed here moves
//   from the caller's online stock to the key (see ActivationCommands.cpp for where numbers are).
//   With KVNT_FAULT=bureau-seal-empty a stock range is answered with nothing, as a bureau that lost
//   the request would answer.
#include "CommandTable.h"
#include "KeyRegistry.h"

#include "foundation/FaultPoint.h"

namespace kvnt::bureau {
namespace {

BureauReply EncryptForKey(const CommandCall& call)
{
    const BureauRequest& r = call.request;
    const std::string data = r.Value("DataStr").empty() ? r.Body() : r.Value("DataStr");
    if (!r.Body().empty() && r.Body() != data)
        return BureauReply::Refusal("请求中的数据与参数DataStr不一致！");
    for (const char* name : {"EnKey", "Random"}) {
        if (r.Value(name).empty())
            return BureauReply::Refusal(std::string("缺少参数") + name + "！");
    }
    if (data.starts_with("0:") && FaultRequested("bureau-seal-empty"))
        return BureauReply::Text("");
    const KeyRegistry::Sealed sealed =
        KeyRegistry(call.store).SealFor(*call.caller.user, r.Value("EnKey"), r.Value("Random"), data, call.today);
    return sealed.refusal.empty() ? BureauReply::Text(sealed.text) : BureauReply::Refusal(sealed.refusal);
}

} // namespace

void AddKeyCommands(CommandTable& table)
{
    table.Add("getencryinfo", {.handler = EncryptForKey, .needsFullRequest = true});
}

} // namespace kvnt::bureau
