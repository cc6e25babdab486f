// getencryinfo (DataStr, EnKey, Random; POST, body = the data): seals a text that a tax key
//   formatted (approval or one stock range) for the key EnKey and its random Random, after
//   checking it against the caller's offline approval and stock (KeyRegistry::SealFor). The reply
//   is the sealed text the client writes into the key unchanged.
// getsinglejc: the stock ranges given to the caller's tax keys, as a one-table packet in the
//   layout of the sub-user stock (NSRJC_LSH, NSRLSH, FP_MC, SWJG_DM, FPZL_DM, FP_DM, QSHM, ZZHM,
//   SL, FYH_DM, JCZT, LRRY_DM, LR_SJ, XGRY_DM, XG_SJ, DWFS, YHZT, SQFP_BJ).
#include "CollectingPrompter.h"
#include "CommandTable.h"
#include "KeyRegistry.h"

#include "foundation/DataSet.h"
#include "server/DataPacket.h"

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
    const KeyRegistry::Sealed sealed =
        KeyRegistry(call.store).SealFor(*call.caller.user, r.Value("EnKey"), r.Value("Random"), data);
    return sealed.refusal.empty() ? BureauReply::Text(sealed.text) : BureauReply::Refusal(sealed.refusal);
}

BureauReply KeyStock(const CommandCall& call)
{
    DataSet table;
    auto text = [](const char* name, int size) { return DataColumn{name, ColumnType::Text, size, 0}; };
    auto number = [](const char* name) { return DataColumn{name, ColumnType::Float, 0, 15}; };
    table.Define({text("NSRJC_LSH", 20), text("NSRLSH", 15), text("FP_MC", 100), text("SWJG_DM", 11),
                  text("FPZL_DM", 7), text("FP_DM", 12), number("QSHM"), number("ZZHM"), number("SL"),
                  text("FYH_DM", 8), text("JCZT", 1), text("LRRY_DM", 15), text("LR_SJ", 19), text("XGRY_DM", 15),
                  text("XG_SJ", 19), {"DWFS", ColumnType::Integer, 0, 0}, text("YHZT", 1), text("SQFP_BJ", 1)});
    const UserAccount& user = *call.caller.user;
    std::size_t n = 0;
    for (const StockRange& s : KeyRegistry(call.store).KeyStock(user.nsrlsh, user.fyhh)) {
        const std::size_t row = table.AppendRow();
        const auto limits = call.store.LimitsOf(user.nsrlsh, user.fyhh, s.kind);
        for (const auto& [column, value] :
             std::vector<std::pair<const char*, std::string>>{
                 {"NSRJC_LSH", "K" + std::to_string(++n)}, {"NSRLSH", user.nsrlsh}, {"FP_MC", s.kindName},
                 {"SWJG_DM", call.caller.taxpayer->officeCode}, {"FPZL_DM", s.kind}, {"FP_DM", s.code},
                 {"QSHM", std::to_string(s.first)}, {"ZZHM", std::to_string(s.last)},
                 {"SL", std::to_string(s.last - s.first + 1)}, {"FYH_DM", user.fyhh}, {"JCZT", "1"},
                 {"DWFS", "0"}, {"YHZT", "1"}, {"SQFP_BJ", limits ? limits->enabled : "0"}})
            table.SetText(row, column, value);
    }
    CollectingPrompter prompter;
    std::string packet = WriteOneTablePacket(table, "T_FP_NSRJC", "query", prompter);
    if (packet.empty())
        return BureauReply::Refusal(prompter.last.empty() ? "数据打包失败！" : prompter.last);
    return BureauReply::Packet(std::move(packet));
}

} // namespace

void AddKeyCommands(CommandTable& table)
{
    table.Add("getencryinfo", {.handler = EncryptForKey, .needsFullRequest = true});
    table.Add("getsinglejc", {.handler = KeyStock, .needsFullRequest = true});
}

} // namespace kvnt::bureau
