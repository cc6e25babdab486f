// Switching a user's invoicing on and off.
// applyfp: switches the caller's invoicing off (信息维护申请, 分配申请); answers a text for the user.
// opensubuser (subuserID = 'FYHH','FYHH',...): switches the listed users' invoicing on and answers
//   their stock ranges (SubUserRows.h). The main user of a taxpayer with sub-users may name any of
//   its sub-users, a single user only itself; one unknown number refuses the whole list.
// getsinglejc: the caller's own stock ranges, once its invoicing is switched on.
#include "CommandTable.h"
#include "SubUserRows.h"

#include <algorithm>

namespace kvnt::bureau {
namespace {

BureauReply ApplyForMaintenance(const CommandCall& call)
{
    const UserAccount& u = *call.caller.user;
    call.store.SetInvoicing(u.nsrlsh, u.fyhh, false);
    return BureauReply::Text("您的申请已受理，开票功能已暂停，请等待重新开通后再开具发票！");
}

std::string OpenRefusal(const Caller& caller, const std::vector<std::string>& numbers)
{
    if (caller.taxpayer->hasSubUsers) {
        if (caller.user->mainFlag != "1")
            return "只有主用户才能开通分用户的开票功能！";
        return {};
    }
    const bool onlySelf = std::all_of(numbers.begin(), numbers.end(),
                                      [&](const std::string& fyhh) { return fyhh == caller.user->fyhh; });
    return onlySelf ? std::string() : "单用户只能开通自己的开票功能！";
}

BureauReply OpenSubUsers(const CommandCall& call)
{
    const auto numbers = ParseQuotedList(call.request.Value("subuserID"), "0123456789");
    if (!numbers)
        return BureauReply::Refusal("参数subuserID不正确！");
    if (std::string refusal = OpenRefusal(call.caller, *numbers); !refusal.empty())
        return BureauReply::Refusal(refusal);
    const Taxpayer& t = *call.caller.taxpayer;
    for (const std::string& fyhh : *numbers) {
        if (!call.store.FindUser(t.nsrlsh, fyhh))
            return BureauReply::Refusal("分用户" + fyhh + "不存在！");
    }
    LocalStore::Transaction tx(call.store.Db());
    for (const std::string& fyhh : *numbers)
        call.store.SetInvoicing(t.nsrlsh, fyhh, true);
    tx.Commit();
    std::vector<HeldRange> opened;
    for (HeldRange& h : call.store.TaxpayerStock(t.nsrlsh)) {
        if (std::find(numbers->begin(), numbers->end(), h.fyhh) != numbers->end())
            opened.push_back(std::move(h));
    }
    return HeldStockReply(call.store, t, opened);
}

BureauReply GetOwnStock(const CommandCall& call)
{
    const UserAccount& u = *call.caller.user;
    if (u.invoicing != "1")
        return BureauReply::Refusal("您的开票功能尚未开通，请等待主用户开通后再激活！");
    std::vector<HeldRange> own;
    for (HeldRange& h : call.store.TaxpayerStock(u.nsrlsh)) {
        if (h.fyhh == u.fyhh)
            own.push_back(std::move(h));
    }
    return HeldStockReply(call.store, *call.caller.taxpayer, own);
}

} // namespace

void AddActivationCommands(CommandTable& table)
{
    table.Add("applyfp", {.handler = ApplyForMaintenance, .needsFullRequest = true});
    table.Add("opensubuser", {.handler = OpenSubUsers, .needsFullRequest = true});
    table.Add("getsinglejc", {.handler = GetOwnStock, .needsFullRequest = true});
}

} // namespace kvnt::bureau
