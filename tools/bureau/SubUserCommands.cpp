// The main user's distribution of its taxpayer's stock and amounts among the sub-users. Only the
// main user of a taxpayer with sub-users may use these commands.
// getsubuser: the sub-users (NSRLSH, FYHH, YHZT, SQFP_BJ).
// getsubuserinfo: per sub-user and kind FYHH, FP_MC, FPZL_DM, DZXK_JE (single maximum), XZKP_JE
//   (monthly limit), ZJKP_JE (increase of the month), YKP_JE (issued this month), FYHMX_LSH (row key),
//   LXXK_JE (offline limit), SQFP_BJ (the sub-user's invoicing switch).
// getallsubuserjc: every stock range of the taxpayer with its holder (SubUserRows.h).
// savesubusercash (packet T_KVNT_FYHMX): new XZKP_JE and ZJKP_JE per row key. Refused unless per kind
//   the monthly limits and the increases of all sub-users add up to the taxpayer's grant, only
//   switched-off sub-users' amounts change, no sub-user keeps less than it issued this month and no
//   non-zero monthly limit lies below the offline limit. Accepted: an empty reply.
// submitsubUserjc (DelID = 'id','id',...; packet T_FP_NSRJC): the listed ranges are replaced by the
//   posted ones, all or nothing. Refused unless the posted ranges cover exactly the numbers of the
//   listed ones (no number lost, created or held twice), every holder is a sub-user, and numbers
//   change holder only between switched-off sub-users. With KVNT_FAULT=bureau-stock-submit the
//   bureau fails half-way through the replacement (which is then undone).
#include "BureauPacket.h"
#include "CommandTable.h"
#include "SqlTransaction.h"
#include "SubUserRows.h"

#include "foundation/DataSet.h"
#include "foundation/FaultPoint.h"
#include "values/Money.h"
#include "server/DataPacket.h"
#include "stock/SubUserStock.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>
#include <variant>

namespace kvnt::bureau {
namespace {

constexpr const char* Digits = "0123456789";
constexpr std::size_t SubUserLength = 8;
constexpr std::size_t KindLength = 7;
constexpr std::size_t CodeLength = 12;

std::map<std::string, UserAccount> UsersByNumber(BureauStore& store, const std::string& nsrlsh)
{
    std::map<std::string, UserAccount> users;
    for (UserAccount& u : store.Users(nsrlsh))
        users.emplace(u.fyhh, std::move(u));
    return users;
}

bool HasColumns(const DataSet& table, std::initializer_list<const char*> names)
{
    return std::all_of(names.begin(), names.end(), [&](const char* n) { return table.ColumnIndex(n) >= 0; });
}

BureauReply GetSubUsers(const CommandCall& call)
{
    if (std::string refusal = MainUserRefusal(call.caller); !refusal.empty())
        return BureauReply::Refusal(refusal);
    DataSet table;
    table.Define({TextColumn("NSRLSH", 15), TextColumn("FYHH", 8), TextColumn("YHZT", 20), TextColumn("SQFP_BJ", 1)});
    for (const UserAccount& u : call.store.Users(call.caller.taxpayer->nsrlsh)) {
        const std::size_t row = table.AppendRow();
        table.SetText(row, "NSRLSH", u.nsrlsh);
        table.SetText(row, "FYHH", u.fyhh);
        table.SetText(row, "YHZT", InvoicingStateText(u.invoicing));
        table.SetText(row, "SQFP_BJ", u.invoicing);
    }
    return PacketReply(table, "T_KVNT_FYH");
}

BureauReply GetSubUserAmounts(const CommandCall& call)
{
    if (std::string refusal = MainUserRefusal(call.caller); !refusal.empty())
        return BureauReply::Refusal(refusal);
    DataSet table;
    table.Define({TextColumn("FYHH", 8), TextColumn("FP_MC", 100), TextColumn("FPZL_DM", 7), MoneyColumn("DZXK_JE"),
                  MoneyColumn("XZKP_JE"), MoneyColumn("ZJKP_JE"), MoneyColumn("YKP_JE"), TextColumn("FYHMX_LSH", 15),
                  MoneyColumn("LXXK_JE"), TextColumn("SQFP_BJ", 1)});
    const std::string& nsrlsh = call.caller.taxpayer->nsrlsh;
    for (const UserAccount& u : call.store.Users(nsrlsh)) {
        for (const KindLimits& l : call.store.Limits(nsrlsh, u.fyhh)) {
            const std::size_t row = table.AppendRow();
            for (const auto& [column, value] : {std::pair<const char*, std::string>{"FYHH", u.fyhh},
                                                {"FP_MC", l.kindName},
                                                {"FPZL_DM", l.kind},
                                                {"DZXK_JE", YuanText(l.singleMaxFen)},
                                                {"XZKP_JE", YuanText(l.monthlyFen)},
                                                {"ZJKP_JE", YuanText(l.monthIncreaseFen)},
                                                {"YKP_JE", YuanText(l.IssuedFen())},
                                                {"FYHMX_LSH", u.fyhh + l.kind},
                                                {"LXXK_JE", YuanText(l.offlineFen)},
                                                {"SQFP_BJ", u.invoicing}})
                table.SetText(row, column, value);
        }
    }
    return PacketReply(table, "T_KVNT_FYHMX");
}

BureauReply GetSubUserStock(const CommandCall& call)
{
    if (std::string refusal = MainUserRefusal(call.caller); !refusal.empty())
        return BureauReply::Refusal(refusal);
    const Taxpayer& t = *call.caller.taxpayer;
    return HeldStockReply(call.store, t, call.store.TaxpayerStock(t.nsrlsh));
}

// One sub-user's amounts of one kind as stored and as posted.
struct Allocation {
    std::string fyhh, kind;
    KindLimits stored;
    Fen monthly = 0, increase = 0;

    bool Changed() const { return monthly != stored.monthlyFen || increase != stored.monthIncreaseFen; }
};

using AllocationKey = std::pair<std::string, std::string>;  // FYHH, FPZL_DM

// The posted amounts applied to the stored ones, or the refusal.
std::variant<std::map<AllocationKey, Allocation>, std::string> PostedAllocations(const CommandCall& call)
{
    const std::string& nsrlsh = call.caller.taxpayer->nsrlsh;
    std::map<AllocationKey, Allocation> all;
    for (const UserAccount& u : call.store.Users(nsrlsh))
        for (const KindLimits& l : call.store.Limits(nsrlsh, u.fyhh))
            all[{u.fyhh, l.kind}] = {u.fyhh, l.kind, l, l.monthlyFen, l.monthIncreaseFen};
    DataSet posted;
    if (!ReadOneTablePacket(call.request.Body(), posted) ||
        !HasColumns(posted, {"FYHMX_LSH", "FYHH", "FPZL_DM", "XZKP_JE", "ZJKP_JE"}))
        return std::string("分用户金额数据无法读取！");
    std::set<std::string> seen;
    for (std::size_t row = 0; row < posted.RowCount(); ++row) {
        const std::string key = posted.Text(row, "FYHMX_LSH");
        const AllocationKey parts{key.substr(0, SubUserLength), key.size() > SubUserLength ? key.substr(SubUserLength) : ""};
        const auto found = all.find(parts);
        if (key.size() != SubUserLength + KindLength || found == all.end() || posted.Text(row, "FYHH") != parts.first ||
            posted.Text(row, "FPZL_DM") != parts.second)
            return "分用户金额记录" + key + "不存在！";
        if (!seen.insert(key).second)
            return "分用户金额记录" + key + "重复！";
        const std::optional<Fen> monthly = ParseFen(posted.Text(row, "XZKP_JE"));
        const std::optional<Fen> increase = ParseFen(posted.Text(row, "ZJKP_JE"));
        if (!monthly || !increase || *monthly < 0 || *increase < 0)
            return "分用户" + parts.first + "的分配金额不正确！";
        found->second.monthly = *monthly;
        found->second.increase = *increase;
    }
    return all;
}

std::string AllocationRefusal(const CommandCall& call, const std::map<AllocationKey, Allocation>& all)
{
    const std::map<std::string, UserAccount> users = UsersByNumber(call.store, call.caller.taxpayer->nsrlsh);
    std::map<std::string, std::pair<Fen, Fen>> sums;
    for (const auto& [key, a] : all) {
        sums[a.kind].first += a.monthly;
        sums[a.kind].second += a.increase;
        if (!a.Changed())
            continue;
        if (users.at(a.fyhh).invoicing == "1")
            return "分用户" + a.fyhh + "的开票功能已开通，不能分配金额！";
        if (a.monthly + a.increase < a.stored.IssuedFen())
            return "分用户" + a.fyhh + "分配的金额小于该分用户已经开具的发票金额！";
        if (a.monthly != 0 && a.monthly < a.stored.offlineFen)
            return "分用户" + a.fyhh + "分配的在线金额小于离线限开金额！";
    }
    for (const Grant& g : call.store.Grants(call.caller.taxpayer->nsrlsh)) {
        if (sums[g.kind] != std::pair<Fen, Fen>{g.monthlyFen, g.increaseFen})
            return "分配的金额合计与纳税人核定的金额不符！";
    }
    return {};
}

BureauReply SaveSubUserAmounts(const CommandCall& call)
{
    if (std::string refusal = MainUserRefusal(call.caller); !refusal.empty())
        return BureauReply::Refusal(refusal);
    // What the checks read is still so when the amounts change.
    SqlTransaction tx(call.store.Db());
    call.store.LockTaxpayer(call.caller.taxpayer->nsrlsh);
    auto posted = PostedAllocations(call);
    if (auto* refusal = std::get_if<std::string>(&posted))
        return BureauReply::Refusal(*refusal);
    const auto& all = std::get<std::map<AllocationKey, Allocation>>(posted);
    if (std::string refusal = AllocationRefusal(call, all); !refusal.empty())
        return BureauReply::Refusal(refusal);
    for (const auto& [key, a] : all)
        if (a.Changed())
            call.store.SetAllocation(call.caller.taxpayer->nsrlsh, a.fyhh, a.kind, a.monthly, a.increase);
    tx.Commit();
    return BureauReply::Text("");
}

using Coverage = std::map<std::pair<std::string, std::string>, std::vector<std::pair<std::int64_t, std::int64_t>>>;

// Per kind and code the numbers as sorted, joined ranges; false when two ranges share a number.
bool Covered(const std::vector<HeldRange>& ranges, Coverage& out)
{
    Coverage sorted;
    for (const HeldRange& h : ranges)
        sorted[{h.range.kind, h.range.code}].emplace_back(h.range.first, h.range.last);
    for (auto& [key, list] : sorted) {
        std::sort(list.begin(), list.end());
        auto& joined = out[key];
        for (const auto& [first, last] : list) {
            if (!joined.empty() && first <= joined.back().second)
                return false;
            if (!joined.empty() && first == joined.back().second + 1)
                joined.back().second = last;
            else
                joined.emplace_back(first, last);
        }
    }
    return true;
}

std::variant<std::vector<HeldRange>, std::string> PostedRanges(const CommandCall& call,
                                                                const std::map<std::string, UserAccount>& users)
{
    DataSet posted;
    if (!ReadOneTablePacket(call.request.Body(), posted) ||
        !HasColumns(posted, {"FYH_DM", "FPZL_DM", "FP_DM", "QSHM", "ZZHM"}))
        return std::string("分用户结存数据无法读取！");
    std::vector<HeldRange> out;
    for (std::size_t row = 0; row < posted.RowCount(); ++row) {
        HeldRange h;
        h.fyhh = posted.Text(row, "FYH_DM");
        h.range.kind = posted.Text(row, "FPZL_DM");
        h.range.code = posted.Text(row, "FP_DM");
        const auto first = RangeNumber(posted.Text(row, "QSHM"));
        const auto last = RangeNumber(posted.Text(row, "ZZHM"));
        if (!users.count(h.fyhh))
            return "分用户" + h.fyhh + "不存在！";
        if (call.store.KindName(h.range.kind).empty() || h.range.code.size() != CodeLength ||
            h.range.code.find_first_not_of(Digits) != std::string::npos || !first || !last || *first < 1 ||
            *first > *last)
            return "分用户结存的号码段不正确：" + h.range.code + " " + posted.Text(row, "QSHM") + "-" +
                   posted.Text(row, "ZZHM") + "！";
        h.range.first = *first;
        h.range.last = *last;
        out.push_back(std::move(h));
    }
    return out;
}

// Numbers that change holder must leave and reach switched-off sub-users only.
std::string HolderRefusal(const std::vector<HeldRange>& before, const std::vector<HeldRange>& after,
                          const std::map<std::string, UserAccount>& users)
{
    for (const HeldRange& a : after) {
        for (const HeldRange& b : before) {
            const bool shared = a.range.kind == b.range.kind && a.range.code == b.range.code &&
                                a.range.first <= b.range.last && b.range.first <= a.range.last;
            if (!shared || a.fyhh == b.fyhh)
                continue;
            for (const std::string& fyhh : {a.fyhh, b.fyhh}) {
                if (users.at(fyhh).invoicing == "1")
                    return "分用户" + fyhh + "的开票功能已开通，不能分配结存！";
            }
        }
    }
    return {};
}

std::variant<std::vector<HeldRange>, std::string> ListedRanges(const CommandCall& call)
{
    const std::string list = call.request.Value("DelID");
    std::vector<std::string> ids;
    if (!list.empty()) {
        auto parsed = ParseQuotedList(list, Digits);
        if (!parsed)
            return std::string("参数DelID不正确！");
        ids = std::move(*parsed);
    }
    std::map<std::string, HeldRange> current;
    for (HeldRange& h : call.store.TaxpayerStock(call.caller.taxpayer->nsrlsh))
        current.emplace(std::to_string(h.id), std::move(h));
    std::vector<HeldRange> out;
    for (const std::string& id : ids) {
        const auto found = current.find(id);
        if (found == current.end())
            return std::string("结存信息已经变化，请重新打开分用户设置后再分配！");
        out.push_back(found->second);
        current.erase(found);  // a row listed twice is no longer found
    }
    return out;
}

BureauReply SubmitSubUserStock(const CommandCall& call)
{
    if (std::string refusal = MainUserRefusal(call.caller); !refusal.empty())
        return BureauReply::Refusal(refusal);
    const std::string& nsrlsh = call.caller.taxpayer->nsrlsh;
    // The listed ranges are still the holders' when they are replaced.
    SqlTransaction tx(call.store.Db());
    call.store.LockTaxpayer(nsrlsh);
    const std::map<std::string, UserAccount> users = UsersByNumber(call.store, nsrlsh);
    auto listed = ListedRanges(call);
    if (auto* refusal = std::get_if<std::string>(&listed))
        return BureauReply::Refusal(*refusal);
    auto posted = PostedRanges(call, users);
    if (auto* refusal = std::get_if<std::string>(&posted))
        return BureauReply::Refusal(*refusal);
    const auto& before = std::get<std::vector<HeldRange>>(listed);
    const auto& after = std::get<std::vector<HeldRange>>(posted);
    Coverage had, gets;
    if (!Covered(after, gets))
        return BureauReply::Refusal("分配后的号码段有重叠，同一号码不能分给两个分用户！");
    if (!Covered(before, had) || had != gets)
        return BureauReply::Refusal("分配后的号码段与分配前的结存不符，不能增加或减少发票号码！");
    if (std::string refusal = HolderRefusal(before, after, users); !refusal.empty())
        return BureauReply::Refusal(refusal);

    for (const HeldRange& h : before)
        call.store.DeleteStockRow(h.id);
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (i == after.size() / 2 && FaultRequested("bureau-stock-submit"))
            throw std::runtime_error("fault switch bureau-stock-submit");
        call.store.AddStockRange(nsrlsh, after[i].fyhh, after[i].range);
    }
    tx.Commit();
    return BureauReply::Text("分用户结存分配已保存！");
}

} // namespace

void AddSubUserCommands(CommandTable& table)
{
    table.Add("getsubuser", {.handler = GetSubUsers});
    table.Add("getsubuserinfo", {.handler = GetSubUserAmounts});
    table.Add("getallsubuserjc", {.handler = GetSubUserStock});
    table.Add("savesubusercash", {.handler = SaveSubUserAmounts, .needsFullRequest = true});
    table.Add("submitsubUserjc", {.handler = SubmitSubUserStock, .needsFullRequest = true});
}

} // namespace kvnt::bureau
