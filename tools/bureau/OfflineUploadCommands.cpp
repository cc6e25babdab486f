// sendoffxml (POST, body: the zip archive "LXSCSJ.zip" holding the document "TAX_OFF_FP"): the
//   invoices a tax key issued offline, read a record at a time. Every record must hold together:
//   the caller's taxpayer and sub-user, a record serial of one of the caller's keys, the printed
//   NO. in a range the bureau gave the caller's keys and not used by another invoice, amounts, the
//   CA signature of the signed text with a certificate registered for the caller (SignatureHolds,
//   on the issue date), and the four codes derived again with the client's scrambler from the
//   key's area and identifier; one that does not refuses the whole upload, naming it, and nothing
//   is kept. A record that holds together but goes beyond what the bureau sealed for its key
//   (OfflineApprovalCheck) is refused with its reason and kept apart for the tax office
//   (refused_offline_records); the others are kept (getfpinfo finds them). The answer begins with
//   "◆", counts the records and names the refused ones with their reasons: the client shows it
//   and marks every record uploaded, the refused ones too, so that the key is never blocked by a
//   record it cannot change. A record the bureau already holds, or already refused, is accepted
//   again without being kept twice, so that an upload whose marks never reached the key can be
//   repeated.
#include "CertificateKey.h"
#include "CollectingPrompter.h"
#include "CommandTable.h"
#include "KeyArea.h"
#include "KeyRegistry.h"
#include "OfflineApprovalCheck.h"
#include "OfflineArchive.h"
#include "OfflineLedger.h"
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

std::string Value(const Row& row, const std::string& name)
{
    const auto it = row.find(name);
    return it == row.end() ? std::string() : it->second;
}

// What the client derives offline, made again here from the record and the key's data.
struct DerivedCodes {
    std::string fwm, cxm, machineCode, machineNumber;
};

std::optional<DerivedCodes> Derive(const Row& r, const std::string& uid, const std::string& area, std::int64_t fen)
{
    const std::string fwm = Value(r, "FWM");
    const std::string unreversed(fwm.rbegin(), fwm.rend());
    const std::string split = splitAntiCounterfeitCode(unreversed);
    const std::size_t at = split.find("@@");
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
    return DerivedCodes{antiCounterfeitCode(Value(r, "FKF_MC"), Value(r, "NSR_MC"), FormatFen(fen), expected,
                                            Value(r, "FPZL_DM")),
                        query.code, code.code, number.code};
}

// Whether a record holds together; read under the taxpayer's lock.
class OfflineCheck {
public:
    explicit OfflineCheck(const CommandCall& call)
        : call_(call), user_(*call.caller.user), taxpayer_(*call.caller.taxpayer),
          keyStock_(KeyRegistry(call.store).KeyStock(user_.nsrlsh)), trusted_(call.store.TrustedCas())
    {
    }

    // The refusal of a record, "" when it holds together.
    std::string Refusal(const OfflineRecord& record)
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
        const auto key = DigitsOfLength(serial, 15) ? KeyRegistry(call_.store).Find(serial.substr(0, 8)) : std::nullopt;
        if (!key || key->nsrlsh != user_.nsrlsh || key->fyhh != user_.fyhh)
            return "开票记录流水号不是您的ukey所开具！";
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

    static std::int64_t Fen(const Row& r) { return std::stoll(Value(r, "JEXX")); }

    // The key range that holds the number of the record that held together last.
    const HeldRange& Range() const { return *range_; }

private:
    std::string NumberRefusal(const Row& r, const InvoiceKind& kind)
    {
        const std::string code = Value(r, "YS_FP_DM");
        const std::string number = Value(r, "YS_FP_HM");
        const std::string no = "发票NO.码" + code + number;
        if (!DigitsOfLength(code, 12) || !DigitsOfLength(number, 8) || !DigitsOfLength(Value(r, "KP_RQ"), 8))
            return no + "或开票日期不正确！";
        const std::int64_t n = std::stoll(number);
        range_ = std::find_if(keyStock_.begin(), keyStock_.end(), [&](const HeldRange& held) {
            const StockRange& s = held.range;
            return held.fyhh == user_.fyhh && s.kind == kind.code && s.code == code && s.first <= n && n <= s.last;
        });
        if (range_ == keyStock_.end())
            return no + "不在您的ukey结存中！";
        // Whoever holds the NO.: a printed NO. names one invoice.
        const auto used = call_.store.FindInvoice("", std::string(kind.code), code, number);
        if (used && used->kpjlLsh != Value(r, "KPJL_LSH"))
            return no + "已开具过发票！";
        return {};
    }

    std::string AmountRefusal(const OfflineRecord& record, const InvoiceKind& kind) const
    {
        const Row& r = record.main;
        if (!AllDigits(Value(r, "JEXX")) || Value(r, "JEXX").size() > 15 || Fen(r) <= 0)
            return "金额不能为0或者小于0！";
        if (record.detailTable != DetailTableOf(kind) || record.lines.empty() ||
            record.lines.size() > static_cast<std::size_t>(kind.maxLines))
            return "发票明细不完整！";
        const std::string amountColumn = kind.family == KindFamily::Insurance ? "JE" : "JEXX";
        std::int64_t lines = 0;
        for (const Row& line : record.lines) {
            const std::optional<kvnt::Fen> amount = ParseFen(Value(line, amountColumn));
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
        const std::string fyhh = call_.caller.IsSubUserLogin() ? user_.fyhh : std::string();
        for (const StoreRow& row : call_.store.Db().Query(
                 "SELECT pem FROM certificates WHERE nsrlsh = :n AND (:f = '' OR fyhh = :f) AND issuer = :i"
                 " AND pem <> ''",
                 {{":n", user_.nsrlsh}, {":f", fyhh}, {":i", Value(r, "CA_XLH")}})) {
            if (SignatureHolds(row.Text("pem"), trusted_, DashedDate(Value(r, "KP_RQ")), Value(r, "CA_YZ"),
                               Value(r, "CA_YQ")))
                return {};
        }
        return "CA签名验证失败！";
    }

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
    std::vector<HeldRange> keyStock_;
    std::vector<HeldRange>::const_iterator range_;
    std::vector<std::string> trusted_;
};

// The invoice as getfpinfo answers it: the two-table packet of the issued invoice.
std::optional<IssuedInvoice> Issued(const OfflineRecord& record, const InvoiceKind& kind, std::string& refusal)
{
    const Row& r = record.main;
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(kind));
    const std::size_t row = main.AppendRow();
    for (const DataColumn& column : main.Columns())
        main.SetText(row, column.name, Value(r, column.name));
    const std::int64_t fen = OfflineCheck::Fen(r);
    const std::string date = DashedDate(Value(r, "KP_RQ"));
    for (const auto& [name, value] : {std::pair{"JEXX", PlainFen(fen)}, {"KP_RQ", date}, {"JZ_RQ", date},
                                      {"ZSQK", std::string("1")}, {"DYCS", std::string("1")}, {"FPZT", std::string("1")}})
        main.SetText(row, name, value);
    for (const Row& line : record.lines) {
        const std::size_t at = detail.AppendRow();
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

bool SameInvoice(const IssuedInvoice& a, const IssuedInvoice& b)
{
    return a.nsrlsh == b.nsrlsh && a.fyhh == b.fyhh && a.kind == b.kind && a.printedCode == b.printedCode &&
           a.printedNumber == b.printedNumber && a.machineCode == b.machineCode &&
           a.machineNumber == b.machineNumber && a.amountFen == b.amountFen;
}

// What an upload came to, and the answer that says so.
struct UploadTally {
    static constexpr std::size_t NamedRefusals = 20;

    std::size_t uploaded = 0, kept = 0;
    std::vector<std::pair<std::string, std::string>> refused;  // serial, reason

    std::string Answer() const
    {
        std::string answer = "◆离线发票上传成功！本次上传" + std::to_string(uploaded) + "张，新接收" +
                             std::to_string(kept) + "张。";
        if (refused.empty())
            return answer;
        answer += "其中" + std::to_string(refused.size()) + "张超出ukey的离线核定信息，未予接收，已转税务机关处理：";
        for (std::size_t i = 0; i < refused.size() && i < NamedRefusals; ++i)
            answer += (i ? "；" : "") + refused[i].first + "（" + refused[i].second + "）";
        return answer + (refused.size() > NamedRefusals ? "等。" : "。");
    }
};

class OfflineIntake {
public:
    explicit OfflineIntake(const CommandCall& call)
        : call_(call), store_(call.store), check_(call), approvals_(call.store, call.today), ledger_(call.store)
    {
    }

    // A record of the upload: "" when it was taken, kept apart or held already; else the refusal
    // of the whole upload.
    std::string Take(const OfflineRecord& record)
    {
        ++tally_.uploaded;
        const std::string serial = Value(record.main, "KPJL_LSH");
        std::string refusal = check_.Refusal(record);
        const InvoiceKind* kind = FindKind(Value(record.main, "FPZL_DM"));
        std::optional<IssuedInvoice> invoice = refusal.empty() ? Issued(record, *kind, refusal) : std::nullopt;
        if (!invoice)
            return "离线发票" + serial + "：" + refusal;
        const std::string issueDate = Value(record.main, "KP_RQ");
        approvals_.Witness(serial.substr(0, 8), issueDate);
        if (const auto held = store_.InvoiceBySerial(serial))
            return SameInvoice(*held, *invoice) ? std::string() : "离线发票" + serial + "：与已上传的发票冲突！";
        if (const auto reason = ledger_.RefusalOf(serial)) {
            tally_.refused.emplace_back(serial, *reason);
            return {};
        }
        const OfflineApprovalCheck::Verdict verdict = approvals_.Check(*invoice, issueDate, check_.Range());
        if (!verdict.refusal.empty()) {
            ledger_.KeepRefused({*invoice, issueDate, verdict.refusal, call_.today});
            tally_.refused.emplace_back(serial, verdict.refusal);
            return {};
        }
        store_.AddInvoice(*invoice);
        store_.ReduceRemaining(invoice->nsrlsh, invoice->fyhh, invoice->kind, invoice->amountFen);
        if (verdict.approval)
            ledger_.Count(serial, *verdict.approval, invoice->amountFen);
        ++tally_.kept;
        return {};
    }

    const UploadTally& Tally() const { return tally_; }

private:
    const CommandCall& call_;
    BureauStore& store_;
    OfflineCheck check_;
    OfflineApprovalCheck approvals_;
    OfflineLedger ledger_;
    UploadTally tally_;
};

BureauReply SendOfflineInvoices(const CommandCall& call)
{
    SqlTransaction tx(call.store.Db());
    call.store.LockTaxpayer(call.caller.user->nsrlsh);
    OfflineIntake intake(call);
    const std::string refusal =
        ReadOfflineArchive(call.request.Body(), [&](const OfflineRecord& record) { return intake.Take(record); });
    if (!refusal.empty())
        return BureauReply::Refusal(refusal);
    if (intake.Tally().uploaded == 0)
        return BureauReply::Refusal("上传的离线发票数据中没有发票！");
    tx.Commit();
    return BureauReply::Text(intake.Tally().Answer());
}

} // namespace

void AddOfflineUploadCommands(CommandTable& table)
{
    table.Add("sendoffxml", {.handler = SendOfflineInvoices, .needsFullRequest = true});
}

} // namespace kvnt::bureau
