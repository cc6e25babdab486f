/*
 * Turns one scanner reading into what the verification window shows. Verify decodes the bytes with
 * ScanText and sends the text to the short (verification) form or the long form. Each form reads
 * its code, asks the bureau through Query (vfpinfo) for the invoice's main and detail tables, and
 * builds the preview from the server's record together with a field-by-field comparison against
 * the scan. Offline, the long form is previewed from its own code and Query is never called. A
 * failed read, an unaccepted kind or a missing server record writes a line and returns an empty
 * view with preview false; a differing anti-counterfeit code only adds the fake line and still
 * returns the preview.
 */
#include "aftercare/ScanVerification.h"

#include "aftercare/BureauCall.h"
#include "aftercare/ScannedCode.h"
#include "foundation/Clock.h"
#include "foundation/DataSet.h"
#include "foundation/Helpers.h"
#include "foundation/Prompter.h"
#include "printing/FullInvoiceRecord.h"
#include "printing/QrCode.h"
#include "server/DataPacket.h"
#include "server/ReplyText.h"
#include "values/DateText.h"


namespace kvnt {
namespace {

constexpr const char* UnreadableText = "■扫描的内容无法识别（过长或含有无效字符），请重新扫描。";
constexpr const char* OnBehalfOfflineText = "■此张发票是网络代开发票，不支持离线扫码！";

// The kinds the verification form may name.
bool ShortFormKind(const std::string& kind)
{
    return kind == "0000011" || kind == "0002011" || kind == "0009011";
}

// Kinds the long form may name but that cannot be checked offline: VerifyLong refuses them before
// building any record.
bool OnBehalfKind(const std::string& kind)
{
    return kind == "0000010" || kind == "0002010" || kind == "0009010";
}

} // namespace

void ScanVerification::Line(const std::string& text) const
{
    p_.prompter.InfoLine(text);
}

VerificationView ScanVerification::Fake() const
{
    Line(FakeText);
    return {};
}

VerificationView ScanVerification::Verify(const std::string& scannedBytes, bool offline)
{
    // ScanText rejects overlong scans, scans with control characters and scans that are neither
    // GBK nor UTF-8, so every unreadable case ends here with one line.
    const std::optional<std::string> text = ScanText(scannedBytes);
    if (!text) {
        Line(UnreadableText);
        return {};
    }
    // IsLongFormText alone picks the branch; only the long form ever uses the offline flag.
    return IsLongFormText(*text) ? VerifyLong(*text, offline) : VerifyShort(*text);
}

void ScanVerification::Query(const std::string& kind, const std::string& code, const std::string& number,
                             const std::string& date, DataSet& main, DataSet& detail)
{
    // The parameter names (FPZLDM, DZFPDM, DZFPHM, KPRQ) are the ones vfpinfo takes; an empty URL
    // ends the query and adds no line of its own here.
    const BureauCall call(p_, "vfpinfo", BureauCall::Shape::Plain);
    const std::string url = call.Url({{"FPZLDM", kind}, {"DZFPDM", code}, {"DZFPHM", number}, {"KPRQ", date}});
    if (url.empty())
        return;
    const BureauCall::Result result = call.Post(url, "");
    if (!result.Replied()) {
        call.ReportFailure(result, reply::ConnectionFailure);
        return;
    }
    // A reply with no bytes counts as "no information" and gets a timed line, not a failure
    // report.
    if (result.raw.empty()) {
        Line(Timed("查询结果：无信息！  --", p_.clock));
        return;
    }
    const std::string text = ReplyText(result.raw);
    if (reply::IsRefusal(text)) {
        Line(Timed(text + "  --", p_.clock));
        return;
    }
    // The packet is read into fresh sets and moved over only when it reads whole, so a bad packet
    // leaves the caller's sets empty and the caller reports a fake.
    DataSet newMain, newDetail;
    if (ReadTwoTablePacket(result.raw, newMain, newDetail)) {
        main = std::move(newMain);
        detail = std::move(newDetail);
    }
}

VerificationView ScanVerification::VerifyShort(const std::string& text)
{
    const std::optional<VerificationCode> code = ReadVerificationCode(text);
    // A short-form code of any kind outside the three accepted ones is treated as a fake without
    // asking the bureau.
    if (!code || !ShortFormKind(code->FPZL_DM))
        return Fake();
    DataSet main, detail;
    Query(code->FPZL_DM, code->JD_FP_DM, code->JD_FP_HM, code->KP_RQ, main, detail);
    if (main.RowCount() == 0)
        return Fake();
    const ScannedFields scanned{code->FWM,      code->JD_FP_DM, code->JD_FP_HM, code->YS_FP_DM,
                                code->YS_FP_HM, code->JEXX,     code->KP_RQ};
    // A differing anti-counterfeit code only writes the fake line; the preview and the comparison
    // are still returned so the user can see which fields differ.
    if (!SameAntiCounterfeitCode(scanned, main))
        Line(FakeText);
    VerificationView view;
    view.preview = true;
    view.layout = FullInvoiceLayoutFor(code->FPZL_DM);
    view.record = FullInvoiceRecord(main, detail);
    // The 2-D code shown is rebuilt from the server's record, not copied from the scan.
    view.codeText = ComposeVerificationCode(VerificationCodeOf(main));
    view.comparison = CompareWithRecord(scanned, main);
    return view;
}

VerificationView ScanVerification::VerifyLong(const std::string& text, bool offline)
{
    const std::optional<LongFormCode> code = ReadScannedLongForm(text);
    if (!code || code->FPZL_DM.empty())
        return Fake();
    VerificationView view;
    view.layout = FullInvoiceLayoutFor(code->FPZL_DM);
    view.codeText = text;
    // Offline, the record comes from the long-form code and the scanned text itself, and
    // comparison stays empty.
    if (offline) {
        if (OnBehalfKind(code->FPZL_DM)) {
            Line(OnBehalfOfflineText);
            return {};
        }
        view.preview = true;
        view.record = FullInvoiceRecord(*code, text);
        return view;
    }
    DataSet main, detail;
    Query(code->FPZL_DM, code->JD_FP_DM, code->JD_FP_HM, code->IssueDate, main, detail);
    if (main.RowCount() == 0)
        return Fake();
    // For the long form, the whole scanned text stands in the FWM slot, so it is compared against
    // the server's FWM as one string.
    const ScannedFields scanned{text, code->JD_FP_DM, code->JD_FP_HM, code->YS_FP_DM, code->YS_FP_HM, code->JEXX,
                                code->KP_RQ};
    if (!SameAntiCounterfeitCode(scanned, main))
        Line(FakeText);
    view.preview = true;
    view.record = FullInvoiceRecord(main, detail);
    view.comparison = CompareWithRecord(scanned, main);
    return view;
}

// Compares only row 0; an empty server set always gives false.
bool SameAntiCounterfeitCode(const ScannedFields& scanned, const DataSet& serverMain)
{
    return serverMain.RowCount() > 0 && scanned.FWM == serverMain.Text(0, "FWM");
}

// Returns "" when there is no server row. Each check is listed in order, and a failing one adds
// its name to the text. For example, if only the amount and the date differ, the result is
// "比对结果：金额、开票日期与服务器记录不一致".
std::string CompareWithRecord(const ScannedFields& scanned, const DataSet& serverMain)
{
    if (serverMain.RowCount() == 0)
        return {};
    auto field = [&](const char* name) { return serverMain.Text(0, name); };
    const std::optional<Fen> amount = ScannedAmount(scanned.JEXX);
    // NO. is compared as the two parts joined, the amount is unequal when the scanned field does
    // not parse, and dates are compared by their digits only, so differing separators still match.
    const std::pair<const char*, bool> checks[] = {
        {"防伪码", scanned.FWM == field("FWM")},
        {"发票代码", scanned.JD_FP_DM == field("JD_FP_DM")},
        {"发票号码", scanned.JD_FP_HM == field("JD_FP_HM")},
        {"NO.码", scanned.YS_FP_DM + scanned.YS_FP_HM == field("YS_FP_DM") + field("YS_FP_HM")},
        {"金额", amount && *amount == FenOrZero(field("JEXX"))},
        {"开票日期", DateDigits(scanned.KP_RQ) == DateDigits(field("KP_RQ"))},
    };
    std::string differing;
    // "、" goes only between names, never before the first one.
    for (const auto& [name, same] : checks)
        if (!same)
            differing += (differing.empty() ? "" : "、") + std::string(name);
    return "比对结果：" + (differing.empty() ? std::string("一致") : differing + "与服务器记录不一致");
}

} // namespace kvnt
