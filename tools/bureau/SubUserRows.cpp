/*
 * Helpers shared by the sub-user and activation commands: the text for a user's invoicing switch,
 * the check that only a main user of a taxpayer with sub-users may go on, a parser for the
 * client's quoted lists, and the builder of the T_FP_NSRJC packet of held stock ranges.
 * HeldStockReply looks up each holder's switch once in the store and writes it twice: as the raw
 * flag and, through InvoicingStateText, as its text.
 */
#include "SubUserRows.h"

#include "BureauPacket.h"

#include "foundation/DataSet.h"
#include "foundation/Helpers.h"

#include <map>

namespace kvnt::bureau {

std::string InvoicingStateText(const std::string& invoicing)
{
    // Only the exact text "1" counts as switched on; anything else, including "", gives the second
    // text.
    return invoicing == "1" ? "开票功能已开通" : "申请维护中";
}

std::string MainUserRefusal(const Caller& caller)
{
    // The taxpayer check comes first, so a main user of a taxpayer without sub-users gets this
    // refusal and not the main-user one.
    if (!caller.taxpayer->hasSubUsers)
        return "该纳税人没有分用户！";
    if (caller.user->mainFlag != "1")
        return "只有主用户才能使用分用户管理功能！";
    return {};
}

std::optional<std::vector<std::string>> ParseQuotedList(const std::string& text, const char* allowed)
{
    // Blank text is refused rather than read as an empty list, so a caller never gets an empty
    // vector back.
    if (Trim(text).empty())
        return std::nullopt;
    std::vector<std::string> values;
    for (const std::string& part : SplitText(text, ',')) {
        const std::string item = Trim(part);
        // A length of at least 3 needs a quote at each end and at least one character between
        // them, so '' is refused. One bad item refuses the whole list: "'a', 'b'" gives {"a","b"},
        // while "'a',b" gives none.
        if (item.size() < 3 || item.front() != '\'' || item.back() != '\'')
            return std::nullopt;
        const std::string value = item.substr(1, item.size() - 2);
        // A quote inside a value is refused unless `allowed` contains it.
        if (value.find_first_not_of(allowed) != std::string::npos)
            return std::nullopt;
        values.push_back(value);
    }
    return values;
}

BureauReply HeldStockReply(BureauStore& store, const Taxpayer& taxpayer, const std::vector<HeldRange>& ranges)
{
    DataSet table;
    table.Define({TextColumn("NSRJC_LSH", 15), TextColumn("NSRLSH", 15), TextColumn("FP_MC", 100),
                  TextColumn("SWJG_DM", 11), TextColumn("FPZL_DM", 7), TextColumn("FP_DM", 12), FloatColumn("QSHM"),
                  FloatColumn("ZZHM"), FloatColumn("SL"), TextColumn("FYH_DM", 8), TextColumn("JCZT", 1),
                  TextColumn("LRRY_DM", 30), TextColumn("LR_SJ", 20), TextColumn("XGRY_DM", 30),
                  TextColumn("XG_SJ", 20), IntegerColumn("DWFS"), TextColumn("YHZT", 20), TextColumn("SQFP_BJ", 1)});
    // Holder number to invoicing flag, built once, so each range needs a map lookup and not a
    // store query.
    std::map<std::string, std::string> invoicing;
    for (const UserAccount& u : store.Users(taxpayer.nsrlsh))
        invoicing[u.fyhh] = u.invoicing;
    for (const HeldRange& h : ranges) {
        const std::size_t row = table.AppendRow();
        // operator[] inserts "" for a holder that is not among the taxpayer's users.
        // InvoicingStateText reads that as not open, and SQFP_BJ is left empty.
        const std::string& on = invoicing[h.fyhh];
        // The numbers go in as text, even into the float and integer columns. SL counts both ends,
        // so 101 to 150 gives 50. A range with id 7 that a key holds gets NSRJC_LSH "K7". LRRY_DM,
        // LR_SJ, XGRY_DM and XG_SJ are never set here.
        for (const auto& [column, value] :
             {std::pair<const char*, std::string>{"NSRJC_LSH", (h.inKey ? "K" : "") + std::to_string(h.id)},
              {"NSRLSH", taxpayer.nsrlsh},
              {"FP_MC", h.range.kindName},
              {"SWJG_DM", taxpayer.officeCode},
              {"FPZL_DM", h.range.kind},
              {"FP_DM", h.range.code},
              {"QSHM", std::to_string(h.range.first)},
              {"ZZHM", std::to_string(h.range.last)},
              {"SL", std::to_string(h.range.last - h.range.first + 1)},
              {"FYH_DM", h.fyhh},
              {"JCZT", "1"},
              {"DWFS", "0"},
              {"YHZT", InvoicingStateText(on)},
              {"SQFP_BJ", on}})
            table.SetText(row, column, value);
    }
    return PacketReply(table, "T_FP_NSRJC");
}

} // namespace kvnt::bureau
