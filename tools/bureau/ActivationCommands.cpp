// Switching a user's invoicing on and off, and the stock a switch releases.
//
// Where a blank number is: every number of a taxpayer has exactly one holder, either the online
// stock of one of its users (issued online through the bureau; moved by the main user's
// distribution while the user is switched off) or a tax key of one of its users (KeyRegistry;
// issued offline by that key). A range leaves the online stock for a key only when the bureau
// seals it for that key (getencryinfo, KeyCommands.cpp); it stays with the key from then on, also
// while the user is switched off, and the main user's distribution never sees it.
//
// A user's stock rows, as opensubuser and getsinglejc list them, are both: the ranges its keys
// hold and its online ranges. Loading a key empties the key and writes every row of a kind the
// key is approved for, so the key gets back what it held and takes over the user's online ranges
// of those kinds; rows of other kinds stay online.
//
// applyfp: switches the caller's invoicing off (信息维护申请, 分配申请); answers a text for the user.
// opensubuser (subuserID = 'FYHH','FYHH',...): switches the listed users' invoicing on and answers
//   their stock rows (SubUserRows.h). The main user of a taxpayer with sub-users may name any of
//   its sub-users, a single user only itself; one unknown number refuses the whole list.
// getsinglejc: the caller's own stock rows, for loading its key; refused while its invoicing is
//   switched off (its numbers may be on their way to another sub-user).
#include "CommandTable.h"
#include "KeyRegistry.h"
#include "SqlTransaction.h"
#include "SubUserRows.h"

#include <algorithm>
#include <tuple>

namespace kvnt::bureau {
namespace {

// The online and key ranges of the users, by holder, kind, code and first number.
std::vector<HeldRange> StockRowsOf(BureauStore& store, const std::string& nsrlsh, const std::vector<std::string>& users)
{
    std::vector<HeldRange> rows;
    auto take = [&](std::vector<HeldRange> ranges) {
        for (HeldRange& h : ranges) {
            if (std::find(users.begin(), users.end(), h.fyhh) != users.end())
                rows.push_back(std::move(h));
        }
    };
    take(store.TaxpayerStock(nsrlsh));
    take(KeyRegistry(store).KeyStock(nsrlsh));
    std::sort(rows.begin(), rows.end(), [](const HeldRange& a, const HeldRange& b) {
        return std::tie(a.fyhh, a.range.kind, a.range.code, a.range.first) <
               std::tie(b.fyhh, b.range.kind, b.range.code, b.range.first);
    });
    return rows;
}

BureauReply ApplyForMaintenance(const CommandCall& call)
{
    const UserAccount& u = *call.caller.user;
    SqlTransaction tx(call.store.Db());
    // A distribution of the taxpayer that runs now sees the switch before or after it, whole.
    call.store.LockTaxpayer(u.nsrlsh);
    call.store.SetInvoicing(u.nsrlsh, u.fyhh, false);
    tx.Commit();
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
    SqlTransaction tx(call.store.Db());
    call.store.LockTaxpayer(t.nsrlsh);
    for (const std::string& fyhh : *numbers) {
        if (!call.store.FindUser(t.nsrlsh, fyhh))
            return BureauReply::Refusal("分用户" + fyhh + "不存在！");
    }
    for (const std::string& fyhh : *numbers)
        call.store.SetInvoicing(t.nsrlsh, fyhh, true);
    tx.Commit();
    return HeldStockReply(call.store, t, StockRowsOf(call.store, t.nsrlsh, *numbers));
}

BureauReply GetOwnStock(const CommandCall& call)
{
    const UserAccount& u = *call.caller.user;
    if (u.invoicing != "1")
        return BureauReply::Refusal("您的开票功能尚未开通，请等待主用户开通后再激活！");
    return HeldStockReply(call.store, *call.caller.taxpayer, StockRowsOf(call.store, u.nsrlsh, {u.fyhh}));
}

} // namespace

void AddActivationCommands(CommandTable& table)
{
    table.Add("applyfp", {.handler = ApplyForMaintenance, .needsFullRequest = true});
    table.Add("opensubuser", {.handler = OpenSubUsers, .needsFullRequest = true});
    table.Add("getsinglejc", {.handler = GetOwnStock, .needsFullRequest = true});
}

} // namespace kvnt::bureau
