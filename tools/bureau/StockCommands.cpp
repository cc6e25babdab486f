// getfpspinfo: the caller's stock ranges as a one-table packet (FPZL_DM, FP_DM, QSHM, ZZHM, SL, FP_MC).
// getfpspkinfo: the caller's limits per kind (FPZL_DM, FP_MC, KKJE, DZZD_JE, GGY, SQFP_BJ, XHHYDM;
//   XHHYDM only in the general kind's row); with "&getinfo=true" the taxpayer's totals per kind
//   (FPZL_DM, FP_MC, KKJE, DZZD_JE, DYZJXK_JE) for the sub-user window.
// getfppicinfo: "KIND,HEX@KIND,HEX..." with one bitmap per kind.
#include "BureauPacket.h"
#include "CommandTable.h"
#include "IndustryText.h"

#include "foundation/DataSet.h"

namespace kvnt::bureau {
namespace {

// Of all kinds, only the row of this kind carries the industry list in XHHYDM.
constexpr const char* GeneralKind = "0000011";

BureauReply GetStock(const CommandCall& call)
{
    DataSet table;
    table.Define({TextColumn("FPZL_DM", 7), TextColumn("FP_DM", 12), IntegerColumn("QSHM"), IntegerColumn("ZZHM"),
                  IntegerColumn("SL"), TextColumn("FP_MC", 100)});
    // The ranges are those of the calling taxpayer and the calling user together, one packet row
    // per range.
    for (const StockRange& r : call.store.Stock(call.caller.taxpayer->nsrlsh, call.caller.user->fyhh)) {
        const std::size_t row = table.AppendRow();
        table.SetText(row, "FPZL_DM", r.kind);
        table.SetText(row, "FP_DM", r.code);
        table.SetText(row, "QSHM", std::to_string(r.first));
        table.SetText(row, "ZZHM", std::to_string(r.last));
        // The count is inclusive of both ends: numbers 1001 to 1050 give 50.
        table.SetText(row, "SL", std::to_string(r.last - r.first + 1));
        table.SetText(row, "FP_MC", r.kindName);
    }
    return PacketReply(table, "T_KVNT_NSRJC");
}

BureauReply GetUserLimits(const CommandCall& call)
{
    DataSet table;
    table.Define({TextColumn("FPZL_DM", 7), TextColumn("FP_MC", 100), MoneyColumn("KKJE"), MoneyColumn("DZZD_JE"),
                  TextColumn("GGY", 255), TextColumn("SQFP_BJ", 1), TextColumn("XHHYDM", 255)});
    // The industry list is the same for every row, so it is fetched and formatted once before the
    // loop.
    const std::string industries = IndustryListText(call.store.Industries(call.caller.taxpayer->nsrlsh));
    for (const KindLimits& l : call.store.Limits(call.caller.taxpayer->nsrlsh, call.caller.user->fyhh)) {
        const std::size_t row = table.AppendRow();
        table.SetText(row, "FPZL_DM", l.kind);
        table.SetText(row, "FP_MC", l.kindName);
        // Amounts are kept in fen and shown as yuan text in the packet.
        table.SetText(row, "KKJE", YuanText(l.remainingFen));
        table.SetText(row, "DZZD_JE", YuanText(l.singleMaxFen));
        table.SetText(row, "GGY", l.advert);
        table.SetText(row, "SQFP_BJ", l.enabled);
        // Every other kind gets an empty XHHYDM, not a missing one, so that each row has the same
        // columns.
        table.SetText(row, "XHHYDM", l.kind == GeneralKind ? industries : std::string());
    }
    return PacketReply(table, "T_KVNT_NSRXKJE");
}

BureauReply GetTaxpayerLimits(const CommandCall& call)
{
    DataSet table;
    table.Define({TextColumn("FPZL_DM", 7), TextColumn("FP_MC", 100), MoneyColumn("KKJE"), MoneyColumn("DZZD_JE"),
                  MoneyColumn("DYZJXK_JE")});
    // These are the taxpayer's totals per kind, not tied to the calling user, and they add the
    // month's increase as DYZJXK_JE.
    for (const KindLimits& l : call.store.TaxpayerLimits(call.caller.taxpayer->nsrlsh)) {
        const std::size_t row = table.AppendRow();
        table.SetText(row, "FPZL_DM", l.kind);
        table.SetText(row, "FP_MC", l.kindName);
        table.SetText(row, "KKJE", YuanText(l.remainingFen));
        table.SetText(row, "DZZD_JE", YuanText(l.singleMaxFen));
        table.SetText(row, "DYZJXK_JE", YuanText(l.monthIncreaseFen));
    }
    // The packet carries the same table name as the per-user limits, but with different columns.
    return PacketReply(table, "T_KVNT_NSRXKJE");
}

BureauReply GetLimits(const CommandCall& call)
{
    // An absent or empty getinfo gives the user's limits and "true" gives the taxpayer's totals;
    // any other value is refused.
    const std::string getinfo = call.request.Value("getinfo");
    if (getinfo.empty())
        return GetUserLimits(call);
    if (getinfo == "true")
        return GetTaxpayerLimits(call);
    return BureauReply::Refusal("参数getinfo不正确！");
}

BureauReply GetPictures(const CommandCall& call)
{
    std::string out;
    // Kinds A and B give "A,hexA@B,hexB". With no pictures the reply is empty text.
    for (const Picture& p : call.store.Pictures())
        out += (out.empty() ? "" : "@") + p.kind + "," + p.hex;
    return BureauReply::Text(out);
}

} // namespace

void AddStockCommands(CommandTable& table)
{
    // Each command name is bound to its handler here; none of these handlers needs the request's
    // full body.
    table.Add("getfpspinfo", {.handler = GetStock});
    table.Add("getfpspkinfo", {.handler = GetLimits});
    table.Add("getfppicinfo", {.handler = GetPictures});
}

} // namespace kvnt::bureau
