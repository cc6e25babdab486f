// updatefpzfinfo (FPZL_DM, DZFP_DM, DZFP_HM, ZFYY; usertype "0" or "1"): voids an invoice of the
//   caller, found by its machine-printed code and number, issued in the bureau's current month and
//   still normal. The stored invoice gets FPZT "0" and the reason; the answer is a text that begins
//   with "●".
// getsign (FPZL_DM, DZFP_DM, DZFP_HM, CXBJ; plain): the signed text and signature that came with an
//   invoice, as a one-table packet (CA_YZ, CA_YQ); "▲" + a text when there is none. A tax officer
//   may ask for any invoice, a taxpayer for his own.
// vfpinfo (FPZLDM, DZFPDM, DZFPHM, KPRQ; plain, POST): the invoice with that kind, machine-printed
//   code and number and issue date (yyyy-mm-dd or yyyymmdd) as a two-table packet with its current
//   status; a packet without rows when there is none. Same callers as getsign.
#include "AftercareStore.h"
#include "BureauPacket.h"
#include "CommandTable.h"
#include "SqlTransaction.h"

#include "foundation/DataSet.h"
#include "foundation/Helpers.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "server/DataPacket.h"
#include "values/DateText.h"

namespace kvnt::bureau {
namespace {

constexpr const char* SignatureTable = "T_KVNT_FPQM_";
constexpr std::size_t ReasonChars = 200;

// The invoice the caller may see: a tax officer any, a taxpayer his own.
std::optional<IssuedInvoice> Visible(const CommandCall& call, const std::string& kind, const std::string& code,
                                     const std::string& number, bool machine)
{
    if (call.caller.IsOfficer())
        return AftercareStore(call.store).FindAnyInvoice(kind, code, number, machine);
    return call.store.FindInvoice(call.caller.taxpayer->nsrlsh, kind, code, number, machine);
}

BureauReply VoidInvoice(const CommandCall& call)
{
    const BureauRequest& r = call.request;
    const InvoiceKind* kind = FindKind(r.Value("FPZL_DM"));
    if (!kind || !kind->Issuable())
        return BureauReply::Refusal("发票种类代码不正确！");
    const std::string reason = r.Value("ZFYY");
    if (CharCount(reason) > ReasonChars)
        return BureauReply::Refusal("作废原因不能超过200个字！");
    BureauStore& store = call.store;
    const UserAccount& user = *call.caller.user;
    SqlTransaction tx(store.Db());
    store.LockTaxpayer(user.nsrlsh);
    const auto invoice = store.FindInvoice(user.nsrlsh, r.Value("FPZL_DM"), r.Value("DZFP_DM"), r.Value("DZFP_HM"), true);
    if (!invoice || invoice->fyhh != user.fyhh)
        return BureauReply::Refusal("没有找到该发票，不能作废！");
    DataSet main, detail;
    if (!ReadTwoTablePacket(invoice->packet, main, detail) || main.RowCount() != 1)
        return BureauReply::Refusal("发票数据不完整，不能作废！");
    const std::string status = main.Text(0, "FPZT");
    if (status == "0")
        return BureauReply::Refusal("该发票已经作废！");
    if (status != "1")
        return BureauReply::Refusal("该发票已经红字处理，不能作废！");
    if (CompareMonths(invoice->issueDate, call.today) != "0")
        return BureauReply::Refusal("只有本月的发票才能作废！");
    main.SetText(0, "FPZT", "0");
    main.SetText(0, "ZF_YY", reason);
    const BureauReply packet = InvoicePacket(main, detail, *kind);
    if (packet.kind != BureauReply::Kind::Packet)
        return packet;
    AftercareStore(store).ReplacePacket(invoice->kpjlLsh, packet.body);
    tx.Commit();
    return BureauReply::Text("●发票代码为" + invoice->machineCode + "、发票号码为" + invoice->machineNumber +
                             "的发票作废成功！");
}

BureauReply GetSignature(const CommandCall& call)
{
    const BureauRequest& r = call.request;
    const std::string flag = r.Value("CXBJ");
    if (flag != "0" && flag != "1")
        return BureauReply::Refusal("查询标记不正确！");
    const auto invoice = Visible(call, r.Value("FPZL_DM"), r.Value("DZFP_DM"), r.Value("DZFP_HM"), flag == "1");
    const auto signature = invoice ? AftercareStore(call.store).Signature(invoice->kpjlLsh) : std::nullopt;
    if (!signature)
        return BureauReply::Text("▲没有该发票的验签信息！");
    DataSet table;
    table.Define({TextColumn("CA_YZ", 1000), TextColumn("CA_YQ", 1000)});
    const std::size_t row = table.AppendRow();
    table.SetText(row, "CA_YZ", signature->signedText);
    table.SetText(row, "CA_YQ", signature->signature);
    return PacketReply(table, SignatureTable);
}

BureauReply VerifyInvoice(const CommandCall& call)
{
    const BureauRequest& r = call.request;
    const std::string kind = r.Value("FPZLDM");
    const auto invoice = Visible(call, kind, r.Value("DZFPDM"), r.Value("DZFPHM"), true);
    if (!invoice || DateDigits(invoice->issueDate) != DateDigits(r.Value("KPRQ")))
        return NoInvoicePacket(kind);
    return BureauReply::Packet(invoice->packet);
}

} // namespace

void AddAftercareCommands(CommandTable& table)
{
    table.Add("updatefpzfinfo", {.handler = VoidInvoice, .needsFullRequest = true});
    table.Add("getsign", {.handler = GetSignature, .taxpayersOnly = false});
    table.Add("vfpinfo", {.handler = VerifyInvoice, .taxpayersOnly = false});
}

} // namespace kvnt::bureau
