// sendoffxml (POST, body: the zip archive "LXSCSJ.zip" holding the document "TAX_OFF_FP"): the
//   invoices a tax key issued offline. Every record is checked before anything is kept: the
//   caller's taxpayer and sub-user, a record serial of one of the caller's keys, the printed NO.
//   in a range the bureau gave the caller's keys and not used by another invoice, amounts, the CA
//   signature of the signed text with a certificate registered for the caller, and the four codes
//   derived again with the client's scrambler from the key's area and identifier. Then all are
//   kept at once (getfpinfo finds them) and the answer begins with "◆"; one bad record refuses the
//   whole upload, naming it. A record the bureau already holds unchanged is accepted again
//   without being kept twice, so that an upload whose marks never reached the key can be repeated.
#include "CertificateKey.h"
#include "CollectingPrompter.h"
#include "CommandTable.h"
#include "KeyArea.h"
#include "KeyRegistry.h"
#include "OfflineArchive.h"
#include "SqlTransaction.h"

#include "foundation/DataSet.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/IssuingTransaction.h"
#include "values/Money.h"
#include "server/DataPacket.h"
#include "taxkey/CodeScrambler.h"
#include "taxkey/KeyInvoiceRecord.h"
#include "values/DateText.h"
#include "values/Digits.h"

#include <algorithm>
#include <optional>

namespace kvnt::bureau {
namespace {

using Row = OfflineRecord::Row;

// An absent column reads as empty text, so the checks below compare a missing value as "" instead
// of failing on the lookup.
std::string Value(const Row& row, const std::string& name)
{
    const auto it = row.find(name);
    return it == row.end() ? std::string() : it->second;
}

// What the client derives offline, made again here from the record and the key's data.
struct DerivedCodes {
    std::string fwm, cxm, machineCode, machineNumber;
};

// Rebuilds the four codes the client made offline. The reversed FWM is unscrambled, and the 80
// characters after its "@@" carry the key date (characters 70 to 77) and the digits used for the
// query code; nothing is returned when the separator or those 80 characters are missing.
std::optional<DerivedCodes> Derive(const Row& r, const std::string& uid, const std::string& area, std::int64_t fen)
{
    const std::string fwm = Value(r, "FWM");
    const std::string unreversed(fwm.rbegin(), fwm.rend());
    const std::string split = splitAntiCounterfeitCode(unreversed);
    const std::size_t at = split.find("@@");
    // Example: with "@@" at index 10, the split text needs at least 92 characters, and the key
    // date is then characters 82 to 89.
    if (at == std::string::npos || split.size() < at + 2 + 80)
        return std::nullopt;
    // The key's date and the key time's digits travel inside the code.
    const std::string digits = split.substr(at + 2, 80);
    const std::string keyDate = digits.substr(70, 8);
    const std::string printedCode = Value(r, "YS_FP_DM");
    const std::string printedNumber = Value(r, "YS_FP_HM");
    const DerivedCode code = electronicCode(keyDate, area, Value(r, "JMM"), printedCode);
    const DerivedCode number = electronicNumber(printedNumber);
    const DerivedCode query = queryCode(keyDate.substr(0, 5) + digits.substr(40, 12), uid);
    const std::string expected =
        antiCounterfeitDigits(printedCode, printedNumber, code, number, query, Value(r, "SWJG_DM"), keyDate);
    // The anti-counterfeit code is built over the amount formatted from fen, so an FWM made for
    // another amount fails the comparison in Refusal.
    return DerivedCodes{antiCounterfeitCode(Value(r, "FKF_MC"), Value(r, "NSR_MC"), FormatFen(fen), expected,
                                            Value(r, "FPZL_DM")),
                        query.code, code.code, number.code};
}

// Checks one record against the caller's login, keys, stock, amounts, signature and derived codes.
// It only reads the store, so SendOfflineInvoices can refuse the whole upload at the first
// refusal.
class OfflineCheck {
public:
    explicit OfflineCheck(const CommandCall& call) : call_(call), user_(*call.caller.user), taxpayer_(*call.caller.taxpayer)
    {
    }

    // The refusal of a record, "" when it may be kept.
    std::string Refusal(const OfflineRecord& record) const
    {
        const Row& r = record.main;
        const InvoiceKind* kind = FindKind(Value(r, "FPZL_DM"));
        if (!kind || !kind->Issuable())
            return "发票种类代码不正确！";
        if (Value(r, "NSRLSH") != user_.nsrlsh || Value(r, "FYHH") != user_.fyhh ||
            Value(r, "NSRSBH") != taxpayer_.taxNumber || Value(r, "NSR_MC") != taxpayer_.name ||
            Value(r, "SWJG_DM") != taxpayer_.officeCode)
            return "发票数据与登录用户不符！";
        const std::string serial = Value(r, "KPJL_LSH");
        // The first 8 digits of a 15-digit serial name the key that issued the record; a serial of
        // another length or with non-digits finds no key.
        const auto key = DigitsOfLength(serial, 15) ? KeyRegistry(call_.store).Find(serial.substr(0, 8)) : std::nullopt;
        if (!key || key->nsrlsh != user_.nsrlsh || key->fyhh != user_.fyhh)
            return "开票记录流水号不是您的ukey所开具！";
        // The order matters: kind and key are known valid from here on, and Fen's std::stoll on
        // JEXX is reached in SignatureRefusal and Derive only after AmountRefusal has accepted
        // that text.
        if (std::string refusal = NumberRefusal(r, *kind); !refusal.empty())
            return refusal;
        if (std::string refusal = AmountRefusal(record, *kind); !refusal.empty())
            return refusal;
        if (std::string refusal = SignatureRefusal(r); !refusal.empty())
            return refusal;
        const std::optional<DerivedCodes> codes = Derive(r, key->uid, KeyAreaOf(taxpayer_.officeCode), Fen(r));
        if (!codes || codes->fwm != Value(r, "FWM") || codes->cxm != Value(r, "CXM") ||
            codes->machineCode != Value(r, "JD_FP_DM") || codes->machineNumber != Value(r, "JD_FP_HM"))
            return "发票的防伪码、查询码或电子发票代码号码不正确！";
        return {};
    }

    // Reads the amount in fen from JEXX; std::stoll throws on text that does not start with a
    // number.
    static std::int64_t Fen(const Row& r) { return std::stoll(Value(r, "JEXX")); }

private:
    std::string NumberRefusal(const Row& r, const InvoiceKind& kind) const
    {
        const std::string code = Value(r, "YS_FP_DM");
        const std::string number = Value(r, "YS_FP_HM");
        const std::string no = "发票NO.码" + code + number;
        if (!DigitsOfLength(code, 12) || !DigitsOfLength(number, 8) || !DigitsOfLength(Value(r, "KP_RQ"), 8))
            return no + "或开票日期不正确！";
        // The 8-digit number is compared as a number, so "00001500" falls in a range running from
        // 1000 to 2000.
        const std::int64_t n = std::stoll(number);
        const auto ranges = KeyRegistry(call_.store).KeyStock(user_.nsrlsh);
        // The number must lie in a range held by the caller's own sub-user (fyhh), for the same
        // kind and printed code; ranges of the taxpayer's other sub-users don't count.
        if (std::none_of(ranges.begin(), ranges.end(), [&](const HeldRange& held) {
                const StockRange& s = held.range;
                return held.fyhh == user_.fyhh && s.kind == kind.code && s.code == code && s.first <= n &&
                       n <= s.last;
            }))
            return no + "不在您的ukey结存中！";
        const auto used = call_.store.FindInvoice(user_.nsrlsh, std::string(kind.code), code, number, false);
        // A number already used under the same serial is allowed, so the same record can be
        // uploaded again.
        if (used && used->kpjlLsh != Value(r, "KPJL_LSH"))
            return no + "已开具过发票！";
        return {};
    }

    std::string AmountRefusal(const OfflineRecord& record, const InvoiceKind& kind) const
    {
        const Row& r = record.main;
        // At most 15 digits keeps the value well inside 64 bits for std::stoll in Fen.
        if (!AllDigits(Value(r, "JEXX")) || Value(r, "JEXX").size() > 15 || Fen(r) <= 0)
            return "金额不能为0或者小于0！";
        if (record.detailTable != DetailTableOf(kind) || record.lines.empty() ||
            record.lines.size() > static_cast<std::size_t>(kind.maxLines))
            return "发票明细不完整！";
        // Insurance kinds carry a line's amount in JE, the others in JEXX.
        const std::string amountColumn = kind.family == KindFamily::Insurance ? "JE" : "JEXX";
        std::int64_t lines = 0;
        for (const Row& line : record.lines) {
            const std::optional<kvnt::Fen> amount = ParseFen(Value(line, amountColumn));
            // Each line must be positive and belong to this record's serial. Example: lines of
            // 6000 and 4000 fen pass against JEXX 10000, while 6000 and 3000 are refused below.
            if (!amount || *amount <= 0 || Value(line, "KPJL_LSH") != Value(r, "KPJL_LSH"))
                return "发票明细不正确！";
            lines += *amount;
        }
        if (lines != Fen(r))
            return "发票金额与明细金额合计不符！";
        return {};
    }

    std::string SignatureRefusal(const Row& r) const
    {
        // Rebuilds the fields the client signed, with KP_RQ filling JZ_RQ. CA_YZ must equal the
        // text SignSource makes from them before any certificate is tried.
        InvoiceRecord signedFields;
        signedFields.YS_FP_DM = Value(r, "YS_FP_DM");
        signedFields.YS_FP_HM = Value(r, "YS_FP_HM");
        signedFields.FKF_ZJHM = Value(r, "FKF_ZJHM");
        signedFields.NSRLSH = Value(r, "NSRLSH");
        signedFields.JEXX = Fen(r);
        signedFields.JZ_RQ = Value(r, "KP_RQ");
        signedFields.KPR = Value(r, "KPR");
        signedFields.SWJG_DM = Value(r, "SWJG_DM");
        if (Value(r, "CA_YZ") != SignSource(signedFields))
            return "CA签名原文与发票数据不符！";
        // A sub-user login limits the certificates to its own fyhh. Otherwise the empty fyhh makes
        // ":f = ''" true, and every certificate of the taxpayer from the record's issuer is tried.
        const std::string fyhh = call_.caller.IsSubUserLogin() ? user_.fyhh : std::string();
        for (const StoreRow& row : call_.store.Db().Query(
                 "SELECT pem FROM certificates WHERE nsrlsh = :n AND (:f = '' OR fyhh = :f) AND issuer = :i"
                 " AND pem <> ''",
                 {{":n", user_.nsrlsh}, {":f", fyhh}, {":i", Value(r, "CA_XLH")}})) {
            // One certificate that verifies the signature at the call's date is enough.
            if (SignatureMatches(row.Text("pem"), Value(r, "CA_YZ"), Value(r, "CA_YQ"), call_.today))
                return {};
        }
        return "CA签名验证失败！";
    }

    // A kind of any other family maps to an empty name, which the record's detail table must then
    // equal.
    static std::string DetailTableOf(const InvoiceKind& kind)
    {
        switch (kind.family) {
        case KindFamily::General: return "TsubTable1";
        case KindFamily::Construction: return "TsubTable2";
        case KindFamily::RealEstate: return "TsubTable3";
        case KindFamily::Insurance: return "TsubTable4";
        default: return {};
        }
    }

    const CommandCall& call_;
    const UserAccount& user_;
    const Taxpayer& taxpayer_;
};

// The invoice as getfpinfo answers it: the two-table packet of the issued invoice.
std::optional<IssuedInvoice> Issued(const OfflineRecord& record, const InvoiceKind& kind, std::string& refusal)
{
    // Builds the getfpinfo packet: main columns are copied from the record by name, then the
    // amount, dates and three status columns are overwritten. When packing fails, refusal gets the
    // prompter's last message, or a general one, and nothing is returned.
    const Row& r = record.main;
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(kind));
    const std::size_t row = main.AppendRow();
    for (const DataColumn& column : main.Columns())
        main.SetText(row, column.name, Value(r, column.name));
    const std::int64_t fen = OfflineCheck::Fen(r);
    const std::string date = DashedDate(Value(r, "KP_RQ"));
    // JEXX is written in the packet's plain fen form, and KP_RQ is given in dashed form as both
    // the issue date and JZ_RQ.
    for (const auto& [name, value] : {std::pair{"JEXX", PlainFen(fen)}, {"KP_RQ", date}, {"JZ_RQ", date},
                                      {"ZSQK", std::string("1")}, {"DYCS", std::string("1")}, {"FPZT", std::string("1")}})
        main.SetText(row, name, value);
    for (const Row& line : record.lines) {
        const std::size_t at = detail.AppendRow();
        // Only the line fields the kind defines are copied; other detail columns of the record are
        // dropped.
        for (const std::string& name : KeyLineFields(std::string(kind.code)))
            detail.SetText(at, name, Value(line, name));
    }
    CollectingPrompter prompter;
    std::string packet = WriteTwoTablePacket(main, detail, MainPacketTable, std::string(kind.packetDetailTable), "query",
                                             "query", std::nullopt, prompter);
    if (packet.empty()) {
        refusal = prompter.last.empty() ? "数据打包失败！" : prompter.last;
        return std::nullopt;
    }
    return IssuedInvoice{Value(r, "KPJL_LSH"), Value(r, "NSRLSH"), Value(r, "FYHH"), std::string(kind.code),
                         Value(r, "YS_FP_DM"), Value(r, "YS_FP_HM"), Value(r, "JD_FP_DM"), Value(r, "JD_FP_HM"),
                         date, fen, std::move(packet)};
}

// Compares everything but the serial, date and packet; SendOfflineInvoices compares the serial
// itself.
bool SameInvoice(const IssuedInvoice& a, const IssuedInvoice& b)
{
    return a.nsrlsh == b.nsrlsh && a.fyhh == b.fyhh && a.kind == b.kind && a.printedCode == b.printedCode &&
           a.printedNumber == b.printedNumber && a.machineCode == b.machineCode &&
           a.machineNumber == b.machineNumber && a.amountFen == b.amountFen;
}

// Reads the archive, then checks, builds and stores each record inside one transaction with the
// taxpayer locked, so the stock and used-number checks hold until the end. Any refusal returns
// before Commit, so nothing of the upload is committed.
BureauReply SendOfflineInvoices(const CommandCall& call)
{
    auto read = ReadOfflineArchive(call.request.Body());
    if (auto* refusal = std::get_if<std::string>(&read))
        return BureauReply::Refusal(*refusal);
    const OfflineDocument& document = std::get<OfflineDocument>(read);
    if (document.records.empty())
        return BureauReply::Refusal("上传的离线发票数据中没有发票！");

    BureauStore& store = call.store;
    const OfflineCheck check(call);
    SqlTransaction tx(store.Db());
    store.LockTaxpayer(call.caller.user->nsrlsh);
    int kept = 0;
    for (const OfflineRecord& record : document.records) {
        const std::string serial = Value(record.main, "KPJL_LSH");
        std::string refusal = check.Refusal(record);
        const InvoiceKind* kind = FindKind(Value(record.main, "FPZL_DM"));
        // kind is non-null here because Refusal returns "" only after FindKind has found it;
        // Issued may set refusal itself when packing fails.
        std::optional<IssuedInvoice> invoice = refusal.empty() ? Issued(record, *kind, refusal) : std::nullopt;
        if (!invoice)
            return BureauReply::Refusal("离线发票" + serial + "：" + refusal);
        const auto held = store.FindInvoice(invoice->nsrlsh, invoice->kind, invoice->machineCode,
                                            invoice->machineNumber, true);
        // A held invoice with the same serial and the same fields is an earlier upload of this
        // record; it is skipped and not counted in kept.
        if (held && held->kpjlLsh == invoice->kpjlLsh && SameInvoice(*held, *invoice))
            continue;  // uploaded before
        // Any other held invoice with these codes, or another invoice already under this serial,
        // is a conflict.
        if (held || !store.Db().Query("SELECT 1 FROM invoices WHERE kpjl_lsh = :l", {{":l", serial}}).empty())
            return BureauReply::Refusal("离线发票" + serial + "：与已上传的发票冲突！");
        store.AddInvoice(*invoice);
        // Runs only for newly kept invoices, so a repeated record is not deducted twice.
        store.ReduceRemaining(invoice->nsrlsh, invoice->fyhh, invoice->kind, invoice->amountFen);
        ++kept;
    }
    tx.Commit();
    // Example: an upload of 3 records, 1 of them held before, answers with 3 uploaded and 2 newly
    // received.
    return BureauReply::Text("◆离线发票上传成功！本次上传" + std::to_string(document.records.size()) + "张，新接收" +
                             std::to_string(kept) + "张。");
}

} // namespace

void AddOfflineUploadCommands(CommandTable& table)
{
    // The handler reads the whole body as the archive, so the command asks for the full request.
    table.Add("sendoffxml", {.handler = SendOfflineInvoices, .needsFullRequest = true});
}

} // namespace kvnt::bureau
