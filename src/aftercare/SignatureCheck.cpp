/*
 * Drives the CA signature check in three steps that must run in order. ReadScan turns a scan into
 * a SignatureQuery, Fetch checks it and pulls the signed text and the signature from getsign, and
 * Verify passes them to CaVerify. fetched_ links the steps: only a fully successful Fetch sets it,
 * and Verify refuses to run without it.
 */
#include "aftercare/SignatureCheck.h"

#include "aftercare/BureauCall.h"
#include "aftercare/ScannedCode.h"
#include "ca/CaFunctions.h"
#include "foundation/Clock.h"
#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/Helpers.h"
#include "foundation/Prompter.h"
#include "server/DataPacket.h"
#include "server/ReplyText.h"

namespace kvnt {
namespace {

// Counted in characters (CharCount), not bytes; a scan of exactly this length goes down the
// long-form path.
constexpr std::size_t LongFormChars = 180;
constexpr const char* ErrorTag = "发票CA验签";
// A reply starting with this mark means getsign found no signature.
constexpr const char* NothingFound = "▲";

} // namespace

void SignatureCheck::Result(const std::string& text) const
{
    result_(text);
}

std::optional<SignatureQuery> SignatureCheck::ReadScan(const std::string& scannedBytes)
{
    const std::optional<std::string> text = ScanText(scannedBytes);
    if (!text) {
        Result("扫描的内容无法识别，请重新扫描。");
        return std::nullopt;
    }
    if (CharCount(*text) == LongFormChars) {
        // The long form names the invoice by its machine-printed code and number.
        const std::optional<LongFormCode> code = ReadScannedLongForm(*text);
        if (!code)
            return SignatureQuery{"", "", "", "1"};
        return SignatureQuery{code->FPZL_DM, code->JD_FP_DM, code->JD_FP_HM, "1"};
    }
    const std::vector<std::string> fields = SplitText(*text, '|');
    // Fields are numbered from 1. A missing field gives "", which Fetch's length checks then
    // refuse; for example, a scan with four fields has no kind.
    auto field = [&](std::size_t n) { return n <= fields.size() ? fields[n - 1] : std::string(); };
    return SignatureQuery{field(6), field(3), field(4), "0"};
}

SignatureCheck::Field SignatureCheck::Fetch(const SignatureQuery& query)
{
    // Cleared before any check, so a refused or failed fetch leaves Verify refusing until a later
    // fetch succeeds.
    fetched_ = false;
    if (query.kind.empty()) {
        p_.prompter.ShowWarning("[发票名称]不能为空，请选择发票名称！");
        return Field::Kind;
    }
    // Code and number lengths are counted in characters, matching SignatureQuery's 12 and 8.
    if (CharCount(query.code) != 12) {
        p_.prompter.ShowWarning("[发票代码]输入有误，请重新输入发票代码！");
        return Field::Code;
    }
    if (CharCount(query.number) != 8) {
        p_.prompter.ShowWarning("[发票号码]输入有误，请重新输入发票号码！");
        return Field::Number;
    }
    try {
        const BureauCall call(p_, "getsign", BureauCall::Shape::Plain);
        const std::string url = call.Url(
            {{"FPZL_DM", query.kind}, {"DZFP_DM", query.code}, {"DZFP_HM", query.number}, {"CXBJ", query.queryFlag}});
        if (url.empty())
            return Field::None;
        const BureauCall::Result result = call.Get(url);
        if (!result.Replied()) {
            call.ReportFailure(result, reply::ConnectionFailure);
            return Field::None;
        }
        const std::string text = ReplyText(result.raw);
        DataSet table;
        // A "nothing found" mark, a refusal, an unreadable packet and an empty table all end in
        // the same result line.
        if (text.starts_with(NothingFound) || reply::IsRefusal(text) || !ReadOneTablePacket(result.raw, table) ||
            table.RowCount() == 0) {
            Result("提取信息失败，无可提取的验签信息！请确认您输入的信息正确。");
            return Field::None;
        }
        signedText_ = table.Text(0, "CA_YZ");
        signature_ = table.Text(0, "CA_YQ");
        fetched_ = true;
        Result("提取信息成功，请进行CA验签。");
    } catch (const std::exception& e) {
        p_.log.Write(ErrorTag, e.what());
    }
    return Field::None;
}

void SignatureCheck::Verify()
{
    if (!fetched_) {
        Result("请先获取信息，再进行验签。");
        return;
    }
    // Only 2 counts as success and 0 as failure; any other return gets the key or driver message.
    switch (p_.ca.CaVerify(signedText_, signature_)) {
    case 2:
        Result("验签成功！");
        break;
    case 0:
        Result("验签失败！");
        break;
    default:
        Result("可能由于您没有查key，或者没有安装CA驱动！");
    }
}

} // namespace kvnt
