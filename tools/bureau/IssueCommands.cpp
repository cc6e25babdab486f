// savefpinfo (strFPDM; usertype "2" or "3"; body: the two-table packet of one invoice with its ca
//   block): checks the kind, the packet, the caller, the NO. against the caller's stock, the amount
//   against the remaining and single-invoice limits, and the signature of the ca block (v must be
//   the sign text of the record, g a signature of it by the registered certificate the request
//   names). Then assigns KPJL_LSH, KPJLMX_LSH, JD_FP_DM, JD_FP_HM, FWM, CXM and KP_RQ, takes the
//   number from the stock, lowers the remaining limit, keeps the invoice and answers the issued
//   main row and detail rows as a two-table packet. Fault switches of the tests (KVNT_FAULT):
//   savefpinfo-cut keeps the invoice and sends half of the reply, then drops the connection;
//   savefpinfo-committed ends the bureau right after the invoice was kept.
// savecominhzfo (strFPDM; usertype "2" or "3"; body: the two-table packet of a red-letter invoice,
//   main table T_KVNT_KPJLZB, with its ca block): checked as savefpinfo, except that the amounts are
//   negative and the total is the negated total of the target, the caller's invoice of the kind on
//   the printed NO. in YCW_FP_DM and YCW_FP_HM, which must be normal and of an earlier month; the
//   signed text carries the client's date in its sixth field. The red-letter invoice is kept with
//   FPZT "3" and takes its NO. from the stock (the limits stay as they are); the target gets FPZT "2".
// getfpinfo (FPZL_DM, DZFP_DM, DZFP_HM, CXBJ): one invoice of the caller's taxpayer by its
//   machine-printed (CXBJ "1") or printed (CXBJ "0") code and number, as savefpinfo answered it;
//   a packet without rows when there is none.
#include "AftercareStore.h"
#include "AntiCounterfeit.h"
#include "BureauPacket.h"
#include "CertificateKey.h"
#include "CommandTable.h"
#include "SqlTransaction.h"

#include "aftercare/RedLetterTexts.h"
#include "foundation/DataSet.h"
#include "foundation/FaultPoint.h"
#include "foundation/Helpers.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/IssuingTransaction.h"
#include "values/Money.h"
#include "server/DataPacket.h"
#include "values/DateText.h"
#include "values/Digits.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <map>
#include <pugixml.hpp>

namespace kvnt::bureau {
namespace {

constexpr const char* NotPositiveText = "金额不能为0或者小于0！";

std::string Digits(std::int64_t value, int width)
{
    char text[32];
    std::snprintf(text, sizeof text, "%0*lld", width, static_cast<long long>(value));
    return text;
}

// The ca block of an invoice packet, as UTF-8.
struct CaBlock {
    std::string signedText, signature, issuer;
};

std::optional<CaBlock> ReadCaBlock(const std::string& packet)
{
    pugi::xml_document doc;
    if (!doc.load_buffer(packet.data(), packet.size(), pugi::parse_default, pugi::encoding_utf8))
        return std::nullopt;
    const pugi::xml_node ca = doc.child("xml").child("ca");
    if (!ca)
        return std::nullopt;
    try {
        return CaBlock{GbkToUtf8(ca.child_value("v")), GbkToUtf8(ca.child_value("g")), GbkToUtf8(ca.child_value("u"))};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Digits that only this bureau can reproduce: the invoice's identity hashed with a secret salt.
std::string CodeDigits(BureauStore& store, const std::string& seed, std::size_t count)
{
    std::string salt = store.Setting("code_salt");
    if (salt.empty()) {
        unsigned char bytes[16];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            throw std::runtime_error("RAND_bytes failed");
        for (unsigned char b : bytes)
            salt += Digits(b, 3);
        salt = store.InitialSetting("code_salt", salt);  // the first bureau process to come sets it
    }
    std::string out;
    for (int round = 0; out.size() < count; ++round) {
        const std::string input = salt + "|" + seed + "|" + std::to_string(round);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("EVP_Digest failed");
        for (unsigned int i = 0; i < length && out.size() < count; ++i)
            out += static_cast<char>('0' + digest[i] % 10);
    }
    return out;
}

// What the server fills in, by placeholder.
struct Assigned {
    std::string kpjlLsh, machineCode, machineNumber, fwm, cxm, date;
};

void FillMain(DataSet& main, const Assigned& a, const std::string& status)
{
    const std::map<std::string, std::string> values{{"@KPJL_LSH@", a.kpjlLsh}, {"@JDDM@", a.machineCode},
                                                    {"@JDHM@", a.machineNumber}, {"@FWM@", a.fwm},
                                                    {"@CXM@", a.cxm},            {"@KP_RQ@", a.date}};
    for (std::size_t c = 0; c < main.Columns().size(); ++c) {
        auto it = values.find(main.Text(0, c));
        if (it != values.end())
            main.SetText(0, c, it->second);
    }
    // Whatever the client sent in their place: these are the bureau's to give.
    for (const auto& [field, value] : {std::pair{"KPJL_LSH", a.kpjlLsh}, {"JD_FP_DM", a.machineCode},
                                       {"JD_FP_HM", a.machineNumber}, {"FWM", a.fwm}, {"CXM", a.cxm},
                                       {"KP_RQ", a.date}, {"FPZT", status}})
        main.SetText(0, field, value);
}

void FillDetail(DataSet& detail, BureauStore& store, const Assigned& a)
{
    for (std::size_t row = 0; row < detail.RowCount(); ++row) {
        detail.SetText(row, "KPJLMX_LSH", CompactDate(a.date) + Digits(store.NextCounter("kpjlmx_lsh"), 7));
        detail.SetText(row, "KPJL_LSH", a.kpjlLsh);
    }
}

// What an invoice the bureau keeps is: an issued one, or the red-letter invoice of an earlier one.
struct Intake {
    const char* mainTable;
    bool redLetter;
};
constexpr Intake Issued{MainPacketTable, false};
constexpr Intake RedLetter{"T_KVNT_KPJLZB", true};

// The sixth item of a signed text: the client's date.
std::string SignedDate(const std::string& signedText)
{
    std::size_t at = 0;
    for (int item = 0; item < 5 && at != std::string::npos; ++item)
        at = signedText.find('|', at) + 1;
    if (at == 0 || at == std::string::npos)
        return {};
    return signedText.substr(at, signedText.find('|', at) - at);
}

class InvoiceCheck {
public:
    InvoiceCheck(const CommandCall& call, const InvoiceKind& kind, const Intake& intake)
        : call_(call), kind_(kind), intake_(intake)
    {
    }

    // The refusal text, "" when the invoice may be kept.
    std::string Refusal(const DataSet& main, const DataSet& detail)
    {
        if (main.tableName != intake_.mainTable || detail.tableName != kind_.packetDetailTable ||
            main.RowCount() != 1 || detail.RowCount() < 1 ||
            detail.RowCount() > static_cast<std::size_t>(kind_.maxLines))
            return "发票数据不完整，请重新开具！";
        const InvoiceRecord record = RecordFromRow(main, 0);
        const UserAccount& user = *call_.caller.user;
        if (record.FPZL_DM != kind_.code || record.NSRLSH != user.nsrlsh || record.FYHH != user.fyhh)
            return "发票数据与登录用户不符！";
        if (!DigitsOfLength(record.YS_FP_DM, 12) || !DigitsOfLength(record.YS_FP_HM, 8) ||
            !call_.store.NumberInStock(user.nsrlsh, user.fyhh, record.FPZL_DM, record.YS_FP_DM,
                                       std::stoll(record.YS_FP_HM)))
            return "发票NO.码" + record.YS_FP_DM + record.YS_FP_HM + "不在您的发票结存中！";
        if (AftercareStore(call_.store).FindAnyInvoice(record.FPZL_DM, record.YS_FP_DM, record.YS_FP_HM, false))
            return "发票NO.码" + record.YS_FP_DM + record.YS_FP_HM + "已开具过发票！";
        if (std::string refusal = AmountRefusal(main, detail); !refusal.empty())
            return refusal;
        if (intake_.redLetter) {
            if (std::string refusal = TargetRefusal(record); !refusal.empty())
                return refusal;
        }
        return SignatureRefusal(record);
    }

    // The red-letter invoice's target, once the check passed.
    const std::optional<IssuedInvoice>& Target() const { return target_; }

private:
    // Issued invoices count up, red-letter invoices down.
    bool WrongSign(Fen amount) const { return intake_.redLetter ? amount >= 0 : amount <= 0; }

    std::string AmountRefusal(const DataSet& main, const DataSet& detail) const
    {
        const char* wrongSign = intake_.redLetter ? "红字发票的金额必须为负数！" : NotPositiveText;
        const std::optional<Fen> amount = ParseFen(main.Text(0, "JEXX"));
        if (!amount || WrongSign(*amount))
            return wrongSign;
        Fen lines = 0;
        for (std::size_t row = 0; row < detail.RowCount(); ++row) {
            const Fen line = LineAmount(kind_, LineFromRow(detail, kind_, row));
            if (WrongSign(line))
                return wrongSign;
            lines += line;
        }
        if (lines != *amount)
            return "发票金额与明细金额合计不符！";
        const UserAccount& user = *call_.caller.user;
        const std::optional<KindLimits> limits = call_.store.LimitsOf(user.nsrlsh, user.fyhh, std::string(kind_.code));
        if (!limits || limits->enabled != "1")
            return "你的用户还没有开通开票功能！";
        if (intake_.redLetter)
            return {};
        if (*amount > limits->remainingFen)
            return "开票金额不能大于【限制开具金额】";
        if (*amount > limits->singleMaxFen)
            return "开票金额大于单张最大金额不能开具";
        return {};
    }

    std::string SignatureRefusal(const InvoiceRecord& record) const
    {
        const std::optional<CaBlock> ca = ReadCaBlock(call_.request.Body());
        if (!ca || ca->signedText.empty() || ca->signature.empty())
            return "发票数据缺少CA签名！";
        const BureauRequest& r = call_.request;
        if (ca->issuer != r.Value("caissuer"))
            return "CA签名的颁发者与请求不符！";
        const std::string expected = intake_.redLetter ? RedLetterSignSource(record, record.NSRLSH,
                                                                             SignedDate(ca->signedText), record.SWJG_DM)
                                                       : SignSource(record);
        if (ca->signedText != expected)
            return "CA签名原文与发票数据不符！";
        const std::string subAccount = call_.caller.IsSubUserLogin() ? call_.caller.user->fyhh : std::string();
        const std::string pem = call_.store.CertificatePem(record.NSRLSH, subAccount, r.Value("caissuer"),
                                                           r.Value("cataxid"), r.Value("cacertsn"));
        if (pem.empty())
            return "没有登记CA证书的公钥，无法验证签名！";
        if (!SignatureMatches(pem, ca->signedText, ca->signature, call_.today))
            return "CA签名验证失败！";
        return {};
    }

    std::string TargetRefusal(const InvoiceRecord& record)
    {
        const UserAccount& user = *call_.caller.user;
        target_ = call_.store.FindInvoice(user.nsrlsh, record.FPZL_DM, record.YCW_FP_DM, record.YCW_FP_HM, false);
        DataSet main, detail;
        if (!target_ || target_->fyhh != user.fyhh || !ReadTwoTablePacket(target_->packet, main, detail) ||
            main.RowCount() != 1)
            return "没有找到要做红字的原发票！";
        const std::string status = main.Text(0, "FPZT");
        if (status == "0")
            return "原发票已经作废，不能做红字！";
        if (status != "1")
            return "原发票已经红字处理，不能再做红字！";
        if (CompareMonths(target_->issueDate, call_.today) != "1")
            return "非本月开具的发票才能做红字！";
        if (record.JEXX != -target_->amountFen)
            return "红字发票的金额与原发票不符！";
        return {};
    }

    const CommandCall& call_;
    const InvoiceKind& kind_;
    const Intake& intake_;
    std::optional<IssuedInvoice> target_;
};

// The invoice of the packet kept: codes assigned, its NO. taken from the stock, the issued one
// counted against the limit, the target of a red-letter invoice marked "2".
BureauReply Keep(const CommandCall& call, const Intake& intake)
{
    if (call.caller.userType != "2" && call.caller.userType != "3")
        return BureauReply::Refusal("保存发票的用户类型不正确！");
    const InvoiceKind* kind = FindKind(call.request.Value("strFPDM"));
    if (!kind || !kind->Issuable())
        return BureauReply::Refusal("发票种类代码不正确！");
    DataSet main, detail;
    if (!ReadTwoTablePacket(call.request.Body(), main, detail))
        return BureauReply::Refusal("发票数据不完整，请重新开具！");
    BureauStore& store = call.store;
    // The stock and the limit checked are the ones changed below.
    SqlTransaction tx(store.Db());
    store.LockTaxpayer(call.caller.user->nsrlsh);
    InvoiceCheck check(call, *kind, intake);
    if (std::string refusal = check.Refusal(main, detail); !refusal.empty())
        return BureauReply::Refusal(refusal);

    const UserAccount& user = *call.caller.user;
    const InvoiceRecord sent = RecordFromRow(main, 0);
    const Fen amount = *ParseFen(main.Text(0, "JEXX"));
    // The taxpayer's own rows first, then the numbers that every taxpayer draws from.
    store.ConsumeNumber(user.nsrlsh, user.fyhh, std::string(kind->code), sent.YS_FP_DM, std::stoll(sent.YS_FP_HM));
    AftercareStore aftercare(store);
    if (intake.redLetter) {
        DataSet targetMain, targetDetail;
        ReadTwoTablePacket(check.Target()->packet, targetMain, targetDetail);
        targetMain.SetText(0, "FPZT", "2");
        const BureauReply target = InvoicePacket(targetMain, targetDetail, *kind);
        if (target.kind != BureauReply::Kind::Packet)
            return target;
        aftercare.ReplacePacket(check.Target()->kpjlLsh, target.body);
    } else {
        store.ReduceRemaining(user.nsrlsh, user.fyhh, std::string(kind->code), amount);
    }

    const std::string year = call.today.substr(0, 4);
    Assigned a;
    a.date = call.today;
    a.kpjlLsh = CompactDate(call.today) + Digits(store.NextCounter("kpjl_lsh"), 7);
    a.machineCode = "1" + year + std::string(kind->code.substr(2)) + "01";
    a.machineNumber = Digits(store.NextMachineNumber(a.machineCode), 8);
    const std::string seed = a.kpjlLsh + sent.YS_FP_DM + sent.YS_FP_HM + a.machineCode + a.machineNumber;
    a.cxm = CompactDate(call.today) + CodeDigits(store, "CXM" + seed, 12);
    a.fwm = AntiCounterfeitCode(sent, {a.machineCode, a.machineNumber, a.cxm, a.date});
    FillMain(main, a, intake.redLetter ? "3" : "1");
    FillDetail(detail, store, a);
    BureauReply reply = InvoicePacket(main, detail, *kind);
    if (reply.kind != BureauReply::Kind::Packet)
        return reply;
    store.AddInvoice({a.kpjlLsh, user.nsrlsh, user.fyhh, std::string(kind->code), sent.YS_FP_DM, sent.YS_FP_HM,
                      a.machineCode, a.machineNumber, a.date, amount, reply.body});
    const std::optional<CaBlock> ca = ReadCaBlock(call.request.Body());
    aftercare.KeepSignature(a.kpjlLsh, {ca->signedText, ca->signature});
    tx.Commit();
    return reply;
}

BureauReply SaveInvoice(const CommandCall& call)
{
    BureauReply reply = Keep(call, Issued);
    if (reply.kind != BureauReply::Kind::Packet)
        return reply;
    FaultPoint("savefpinfo-committed");
    if (FaultRequested("savefpinfo-cut"))
        return BureauReply::Cut(std::move(reply.body));
    return reply;
}

BureauReply SaveRedLetterInvoice(const CommandCall& call)
{
    return Keep(call, RedLetter);
}

BureauReply GetInvoice(const CommandCall& call)
{
    const BureauRequest& r = call.request;
    const InvoiceKind* kind = FindKind(r.Value("FPZL_DM"));
    if (!kind || !kind->Issuable())
        return BureauReply::Refusal("发票种类代码不正确！");
    const std::string flag = r.Value("CXBJ");
    if (flag != "0" && flag != "1")
        return BureauReply::Refusal("查询标记不正确！");
    const auto invoice =
        call.store.FindInvoice(call.caller.taxpayer->nsrlsh, r.Value("FPZL_DM"), r.Value("DZFP_DM"), r.Value("DZFP_HM"),
                               flag == "1");
    if (invoice)
        return BureauReply::Packet(invoice->packet);
    return NoInvoicePacket(std::string(kind->code));
}

} // namespace

void AddIssueCommands(CommandTable& table)
{
    table.Add("savefpinfo", {.handler = SaveInvoice, .needsFullRequest = true});
    table.Add("getfpinfo", {.handler = GetInvoice, .needsFullRequest = true});
    table.Add("savecominhzfo", {.handler = SaveRedLetterInvoice, .needsFullRequest = true});
}

} // namespace kvnt::bureau
