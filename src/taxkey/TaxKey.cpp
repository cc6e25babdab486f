/*
 * Wraps the tax key device so each key operation gives a plain result and reports its own
 * failures. Each operation converts its text arguments to UTF-16 and runs the device call inside
 * Guarded. Succeeded treats device code 1 as success; any other code is logged and shown according
 * to that operation's Report. After a successful call, Result() reads the device's result text,
 * which is then parsed into the LoginContext, a DataSet or the local store. recordSerials_,
 * issueFlag_ and lastKeyCodes_ keep the outcome of the latest getWscLSH and lxkp calls.
 */
#include "taxkey/TaxKey.h"

#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "taxkey/KeyTexts.h"
#include "taxkey/TaxKeyDevice.h"
#include "values/Digits.h"

#include <array>
#include <charconv>
#include <limits>
#include <optional>
#include <exception>
#include <map>

namespace kvnt {

// Chooses the prompt: Warning uses ShowWarning, Title uses ShowSystemWarning, and None shows
// nothing.
enum class Box { None, Warning, Title };
// What a failed call shows: the operation's text, the code before the logged text, or the
// operation's text followed by the device's own text.
enum class Shows { Text, CodeAndLogText, TextAndDeviceText };

// One Report per operation describes two paths. The failure fields are used by Succeeded when the
// device returns a code other than 1; the exception fields are used by Exception when the call
// throws.
struct TaxKey::Report {
    const char* name;                  // the end of the failure's log key
    Box box;                           // for a failed call
    // With Shows::Text, nullptr means no box. With Shows::TextAndDeviceText the text is joined to
    // the device's text, so the Reports using that mode set it.
    const char* boxText;
    const char* logText;               // ":..." after the code; nullptr: a failure is not logged
    // Both exception fields are used together; a nullptr exceptionBoxText means an exception shows
    // no box.
    Box exceptionBox;
    const char* exceptionBoxText;
    const char* exceptionLog;          // key suffix of an exception; nullptr: not logged
    Shows shows = Shows::Text;
    // Log tag for exceptions only; failure codes are always logged under FailureTag. Lxkp
    // overrides it with "lxkp".
    const char* exceptionTag = "ukeyUnit";
};

namespace {

using Report = TaxKey::Report;
constexpr const char* FailureTag = "ukeyunit";
// The only device code counted as success; every other code goes through the Report's failure
// path.
constexpr int Success = 1;
// Device code for "no matching data". getJCXX shows NoStock for it, and haveOffWscKp reads it as
// "nothing pending" rather than as a failure.
constexpr int NoData = 8013;

// Fields are given in declaration order: name, box, boxText, logText, exceptionBox,
// exceptionBoxText, exceptionLog, and then optionally shows and exceptionTag.
const Report IsInserted{"isInserted", Box::Warning, "请插入Ukey!", nullptr, Box::Title, "没有插入ukey！",
                        "没有插入ukey："};
const Report OpenUkey{"openUkey", Box::Warning, "打开ukey失败！", ":打开ukey失败！", Box::Title, "打开ukey失败！",
                      "打开ukey失败："};
const Report Verify{"verify", Box::Warning, "输入的密码不正确！", ":输入的密码不正确！", Box::Title, "验证口令失败！",
                    "验证口令失败："};
const Report SetPassword{"setPassword", Box::Warning, "修改ukey密码失败！", ":修改ukey密码失败！", Box::None, nullptr,
                         "修改ukey密码异常："};
const Report SetHdxx{"setHdxx", Box::Warning, "往ukey中写纳税人核定信息失败！", ":往ukey写中纳税人核定信息失败！", Box::None,
                     nullptr, nullptr};
const Report Fpfs{"fpfs", Box::Warning, "往ukey中写结存失败！", ":往ukey中写结存失败！", Box::None, nullptr,
                  "发票发售异常："};
const Report SetValue{"setValue", Box::None, nullptr, ":往ukey写数据失败！", Box::None, nullptr, "往ukey写数据异常："};
const Report GetUkeyTime{"getUkeyTime", Box::Warning, "从ukey获取时间失败！", ":从ukey获取时间失败！", Box::Title,
                         "获得ukey时间失败！", "获得ukey时间异常，："};
const Report GetUID{"getUID", Box::Warning, "获得ukey的ID失败！", ":获得ukey的ID失败！", Box::None, nullptr,
                    "获得ukey的ID异常："};
const Report GetNsr{"getNsr", Box::Warning, "从ukey中读取纳税人信息失败！", ":从ukey中读取纳税人信息失败！", Box::Warning,
                    "从ukey中读取纳税人信息失败！", "从ukey中读取纳税人信息异常，："};
const Report GetNsrHdxx{"getNsrHdxx", Box::Warning, "读取ukey中纳税人核定信息失败！", ":读取ukey中纳税人核定信息失败！",
                        Box::None, nullptr, "读取ukey中纳税人核定信息异常，："};
const Report GetJCXX{"getJCXX", Box::Title, "从ukey中读取结存信息失败！", ":从ukey中读取结存信息失败！", Box::Title,
                     "从ukey中读取结存信息失败！", "从ukey中读取结存信息失败！："};
// Shares getJCXX's log name so both cases log under one key; it is chosen only when the device
// answers NoData, so the person reads "no stock" instead of a read failure.
const Report NoStock{"getJCXX", Box::Title, "ukey中没有结存信息！", ":ukey中没有结存信息！", Box::None, nullptr, nullptr};
// Has no failure fields because getValue compares the code itself and never calls Succeeded; only
// exceptions are logged.
const Report GetValue{"getValue", Box::None, nullptr, nullptr, Box::None, nullptr, "从ukey读取数据异常："};
// No boxText: with CodeAndLogText the box shows the logged string, so code 8010 shows
// "8010:从ukey中读取行业信息失败！".
const Report GetHYXX{"getHYXX", Box::Title, nullptr, ":从ukey中读取行业信息失败！", Box::None, nullptr,
                     "从ukey中读取行业信息失败异常，：", Shows::CodeAndLogText};
const Report HaveOffWscKp{"haveOffWscKp", Box::Warning, "获取未上传标记失败！", ":获取未上传标记失败！", Box::None, nullptr,
                          nullptr};
const Report GetWscLSH{"getWscLSH", Box::Warning, "获取未上传开票记录流水号失败！", ":获取未上传开票记录流水号失败！",
                       Box::None, nullptr, "获取未上传开票记录流水号异常："};
const Report GetWscKp{"getWscKp", Box::Warning, "根据流水号读取ukey开票信息失败！", ":根据流水号读取ukey开票信息失败！",
                      Box::None, nullptr, "根据流水号读取ukey开票信息异常："};
const Report FormatStr{"formatStr", Box::Warning, "格式化数据失败！", ":格式化数据失败！", Box::None, nullptr,
                       "format数据异常："};
const Report SetFpscBj{"setFpscBj", Box::Warning, "更新ukey发票上传标记失败！", ":更新ukey发票上传标记失败！", Box::None,
                       nullptr, "更新ukey发票上传标记异常："};
const Report Zxkp{"zxkp", Box::Title, "在线开票保存ukey失败：", ":保存在线开票信息到ukey失败！", Box::None, nullptr,
                  "在线开票异常：", Shows::TextAndDeviceText};
// Device text is appended: a failing code 8019 shows "离线开票失败：金额不足！".
const Report Lxkp{"lxkp", Box::Title, "离线开票失败：", ":离线开票失败！", Box::None, nullptr, "离线开票异常：",
                  Shows::TextAndDeviceText, "lxkp"};
// Used instead of Lxkp for codes 8015 and 8030, the two validity and deadline codes of the device
// table.
const Report LxkpDeadline{"lxkp", Box::Title, "超过离线开票期限，不能进行离线开票！",
                          ":超过离线开票期限，不能进行离线开票！", Box::None, nullptr, nullptr};
const Report GetAdPicture{"getAdPicture", Box::None, nullptr, nullptr, Box::None, nullptr, "从ukey获得广告图片异常："};
const Report ClearAllFp{"clearAllFp", Box::Warning, "清空ukey结存失败！", ":清空ukey结存失败！", Box::None, nullptr,
                        "清空ukey结存异常："};
const Report GetRandom{"getRandom", Box::Warning, "从ukey获得随机数失败！", ":从ukey获取随机数异常！", Box::None, nullptr,
                       "从ukey获取随机数异常："};
const Report GetLXKKJE{"getLXKKJE", Box::Title, nullptr, ":获得离线已开总金额失败！", Box::None, nullptr,
                       "获得离线已开总金额失败：", Shows::CodeAndLogText};
// Exceptions only; a failed setValue inside advanceRecordSerial is reported by SetValue and by an
// extra warning.
const Report AdvanceSerial{"advanceRecordSerial", Box::None, nullptr, nullptr, Box::None, nullptr,
                           "离线开票后流水号加1异常："};

void Show(Prompter& prompter, Box box, const std::string& text)
{
    if (box == Box::Warning)
        prompter.ShowWarning(text);
    else if (box == Box::Title)
        prompter.ShowSystemWarning(text);
}

// Converts UTF-8 to UTF-16, the form every text argument of the device takes.
std::u16string W(const std::string& text)
{
    return Utf8ToUtf16(text);
}

} // namespace

TaxKey::TaxKey(TaxKeyDevice& device, LoginContext& login, Prompter& prompter, const ErrorLog& log)
    : device_(device), login_(login), prompter_(prompter), log_(log)
{
}

// Covers codes 8001 to 8036. Any other code, success included, gives the last text.
std::string TaxKey::deviceErrorText(int code)
{
    static const std::map<int, const char*> texts{
        {8001, "打开数目超过最大列表长！"}, {8002, "设备已拔出！"},       {8003, "打开设备失败！"},
        {8004, "复位设备失败！"},           {8005, "缓存空间不足！"},     {8006, "非法的句柄值！"},
        {8007, "非法的索引值！"},           {8008, "系统错误！"},         {8009, "指令错误！"},
        {8010, "参数错误！"},               {8011, "密码错误！"},         {8012, "权限不满足！"},
        {8013, "没有符合条件的数据！"},     {8014, "指定数据不存在！"},   {8015, "超出有效天数！"},
        {8016, "有未上传发票！"},           {8017, "日期不一致！"},       {8018, "其他错误！"},
        {8019, "金额不足！"},               {8020, "数据长度不正确！"},   {8021, "不满足使用条件！"},
        {8022, "未取随机数！"},             {8023, "MAC不正确！"},        {8024, "数据错误！"},
        {8025, "KEY存储空间不够！"},        {8026, "对应离线核定信息不存在！"}, {8027, "ukey中无此发票！"},
        {8028, "金额超限！"},               {8029, "读写发票开具信息错误！"}, {8030, "超出离线期限！"},
        {8031, "超出限开张数！"},           {8032, "日期不正确！"},       {8033, "传入字段长度不正确！"},
        {8034, "申请内存失败！"},           {8035, "设备未初始化！"},     {8036, "没有插入设备！"},
    };
    const auto it = texts.find(code);
    return it == texts.end() ? "没有下载算法！" : it->second;
}

// ---- reporting -------------------------------------------------------------------------

template <class T, class Call>
T TaxKey::Guarded(const Report& report, T failed, Call&& call)
{
    // Catches everything the call throws, including KeyTextError from parsing after a successful
    // device call. It reports through the exception fields and returns failed, so callers never
    // see an exception from a guarded operation.
    try {
        return call();
    } catch (const std::exception& e) {
        Exception(report, e.what());
    } catch (...) {
        Exception(report, "未知异常");
    }
    return failed;
}

// Returns true only for code 1. Otherwise it logs when logText is set, shows the box the Report
// chooses, and returns false.
bool TaxKey::Succeeded(const Report& report, int code, const std::string& logName)
{
    if (code == Success)
        return true;
    // Built once so that CodeAndLogText shows exactly the logged text; e.g. code 8013 with ":x"
    // gives "8013:x".
    const std::string logged = report.logText ? std::to_string(code) + report.logText : std::string();
    if (report.logText)
        log_.Write(FailureTag, logged, logName.empty() ? report.name : logName);
    switch (report.shows) {
    case Shows::Text:
        if (report.boxText)
            Show(prompter_, report.box, report.boxText);
        break;
    case Shows::CodeAndLogText:
        Show(prompter_, report.box, logged);
        break;
    case Shows::TextAndDeviceText:
        Show(prompter_, report.box, report.boxText + deviceErrorText(code));
        break;
    }
    return false;
}

// Logs only when exceptionLog is set and shows a box only when exceptionBoxText is set; either may
// be absent alone.
void TaxKey::Exception(const Report& report, const std::string& message)
{
    if (report.exceptionLog)
        log_.Write(report.exceptionTag, message, report.exceptionLog);
    if (report.exceptionBoxText)
        Show(prompter_, report.exceptionBox, report.exceptionBoxText);
}

// The result text of the most recent device call, so each operation reads it right after its own
// call succeeds.
std::string TaxKey::Result()
{
    return Utf16ToUtf8(device_.strResult());
}

// ---- the operations ----------------------------------------------------------------------

bool TaxKey::isInserted()
{
    return Guarded(IsInserted, false, [&] { return Succeeded(IsInserted, device_.isInserted()); });
}

bool TaxKey::openUkey()
{
    return Guarded(OpenUkey, false, [&] { return Succeeded(OpenUkey, device_.openUkey()); });
}

bool TaxKey::verify(const std::string& password)
{
    return Guarded(Verify, false, [&] { return Succeeded(Verify, device_.verify(W(password))); });
}

bool TaxKey::setPassword(const std::string& oldPassword, const std::string& newPassword)
{
    return Guarded(SetPassword, false,
                   [&] { return Succeeded(SetPassword, device_.setPassword(W(oldPassword), W(newPassword))); });
}

bool TaxKey::setHdxx(const std::string& encryptedApproval)
{
    return Guarded(SetHdxx, false, [&] { return Succeeded(SetHdxx, device_.setHdxx(W(encryptedApproval))); });
}

bool TaxKey::fpfs(const std::string& encryptedStock)
{
    return Guarded(Fpfs, false, [&] { return Succeeded(Fpfs, device_.fpfs(W(encryptedStock))); });
}

bool TaxKey::setValue(const std::string& name, const std::string& value)
{
    return Guarded(SetValue, false,
                   [&] { return Succeeded(SetValue, device_.setValue(W(name), W(value)), " setValue：" + name); });
}

// The width goes to the device and also picks the form. With 0 the first eight characters are
// kept; with 8 "12345678…" becomes "1234-56-78"; with 10 the first ten characters are kept; any
// other width keeps the whole text.
std::string TaxKey::getUkeyTime(int width)
{
    return Guarded(GetUkeyTime, std::string(), [&]() -> std::string {
        if (!Succeeded(GetUkeyTime, device_.getUkeyTime(width)))
            return {};
        const std::string time = Result();
        // The first eight characters must be digits. Otherwise KeyTextError goes to Guarded, which
        // shows the GetUkeyTime exception box and returns "".
        if (!DigitsOfLength(std::string_view(time).substr(0, 8), 8))
            throw KeyTextError("ukey时间不正确：" + time);
        switch (width) {
        case 0: return time.substr(0, 8);
        case 8: return time.substr(0, 4) + "-" + time.substr(4, 2) + "-" + time.substr(6, 2);
        case 10: return time.substr(0, 10);
        default: return time;
        }
    });
}

std::string TaxKey::getUID()
{
    return Guarded(GetUID, std::string(),
                   [&] { return Succeeded(GetUID, device_.getUID()) ? Result() : std::string(); });
}

// The whole text is parsed before any field is assigned, so a parse failure leaves login_
// unchanged. OfflineQualified is true only for exactly "1".
bool TaxKey::getNsr()
{
    return Guarded(GetNsr, false, [&] {
        if (!Succeeded(GetNsr, device_.getNsr()))
            return false;
        const KeyTaxpayerInfo info = ReadKeyTaxpayerInfo(Result());
        login_.NSRLSH = info.NSRLSH;
        login_.NSRSBH = info.NSRSBH;
        login_.NSR_MC = info.NSR_MC;
        login_.SWJG_DM = info.SWJG_DM;
        login_.SWJG_MC = info.SWJG_MC;
        login_.FYHH = info.FYHH;
        login_.OfflineQualified = info.OfflineQualified == "1";
        return true;
    });
}

bool TaxKey::getNsrHdxx(DataSet& approval)
{
    // Columns are defined before the device call, so even a failed read leaves the caller a data
    // set with these five columns.
    approval.Define({{"FPZL_DM", ColumnType::Text, 7},
                     {"XKZS", ColumnType::Text, 18},
                     {"DZZDJE", ColumnType::Text, 23},
                     {"XKJE_LX", ColumnType::Text, 23},
                     {"XKJE_ALL", ColumnType::Text, 23}});
    return Guarded(GetNsrHdxx, false, [&] {
        if (!Succeeded(GetNsrHdxx, device_.getNsrHdxx()))
            return false;
        for (const KeyApprovalRow& r : ReadKeyApprovalRows(Result())) {
            const std::array<std::optional<std::string_view>, 5> cells{r.FPZL_DM, r.XKZS, r.DZZDJE, r.XKJE_LX,
                                                                       r.XKJE_ALL};
            approval.AppendRow(cells);
        }
        return true;
    });
}

bool TaxKey::getJCXX(DataSet& stock)
{
    stock.Define({{"SL", ColumnType::Text, 8},
                  {"QSHM", ColumnType::Text, 20},
                  {"ZZHM", ColumnType::Text, 20},
                  {"FP_MC", ColumnType::Text, 225},
                  {"FP_DM", ColumnType::Text, 20}});
    return Guarded(GetJCXX, false, [&] {
        const int code = device_.getJCXX();
        // NoData selects the NoStock message; either way the operation returns false.
        if (!Succeeded(code == NoData ? NoStock : GetJCXX, code))
            return false;
        const std::vector<KeyStockRow> rows = ReadKeyStockRows(Result());
        // All counts are computed before any row is appended, so a StockCount failure adds none of
        // the key's rows.
        std::vector<std::string> counts;
        for (const KeyStockRow& r : rows)
            counts.push_back(std::to_string(StockCount(r)));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string name = KindName(rows[i].FPZL_DM);
            const std::array<std::optional<std::string_view>, 5> cells{counts[i], rows[i].QSHM, rows[i].ZZHM, name,
                                                                       rows[i].FP_DM};
            stock.AppendRow(cells);
        }
        return true;
    });
}

std::string TaxKey::getValue(const std::string& name)
{
    // A failure code is not reported and gives "", the same as an empty value. Callers such as
    // nextRecordSerial treat "" as "no value".
    return Guarded(GetValue, std::string(),
                   [&] { return device_.getValue(W(name)) == Success ? Result() : std::string(); });
}

// Reads the value "1" as the industry list and marks each code and its details as chosen. Commit
// runs only after every update, so an exception skips it and Guarded returns false.
bool TaxKey::getHYXX(LocalStore& store)
{
    return Guarded(GetHYXX, false, [&] {
        if (!Succeeded(GetHYXX, device_.getValue(W("1"))))
            return false;
        const std::vector<KeyIndustry> industries = ReadIndustryList(Result());
        LocalStore::Transaction tx(store);
        for (const KeyIndustry& industry : industries) {
            store.Exec("UPDATE 行业代码表 SET 选用标记='1' WHERE 行业代码=:A", {{":A", industry.code}});
            for (const std::string& detail : industry.details)
                store.Exec("UPDATE 行业明细表 SET 有效标记='1' WHERE 行业标记=:A AND 行业代码=:A1",
                           {{":A", industry.code}, {":A1", detail}});
        }
        tx.Commit();
        return true;
    });
}

// Not guarded, so device exceptions reach the caller. OfflinePending is cleared first, so it stays
// false on NoData and on failure, and is true only when serials exist. The serial list itself is
// not kept.
bool TaxKey::haveOffWscKp()
{
    login_.OfflinePending = false;
    const int code = device_.getWscLSH();
    if (code == NoData)
        return true;
    if (!Succeeded(HaveOffWscKp, code))
        return false;
    login_.OfflinePending = true;
    return true;
}

bool TaxKey::getWscLSH()
{
    // Cleared before the call so that a failure leaves no serials from an earlier read.
    recordSerials_.clear();
    return Guarded(GetWscLSH, false, [&] {
        if (!Succeeded(GetWscLSH, device_.getWscLSH()))
            return false;
        recordSerials_ = ReadRecordSerials(Result());
        return true;
    });
}

std::string TaxKey::getWscKp(const std::string& recordSerial)
{
    return Guarded(GetWscKp, std::string(), [&] {
        return Succeeded(GetWscKp, device_.getWscKp(W(recordSerial))) ? Result() : std::string();
    });
}

// type "0" formats stock text, "1" approval text, and any other value plain text.
std::string TaxKey::formatStr(const std::string& text, const std::string& type)
{
    return Guarded(FormatStr, std::string(), [&] {
        const std::u16string wide = W(text);
        const int code = type == "0" ? device_.formatStock(wide)
                         : type == "1" ? device_.formatApproval(wide)
                                       : device_.formatText(wide);
        return Succeeded(FormatStr, code) ? Result() : std::string();
    });
}

bool TaxKey::setFpscBj(const std::string& recordSerial)
{
    return Guarded(SetFpscBj, false, [&] { return Succeeded(SetFpscBj, device_.setFpscBj(W(recordSerial))); });
}

bool TaxKey::zxkp(const std::string& onlineRecord)
{
    return Guarded(Zxkp, false, [&] { return Succeeded(Zxkp, device_.zxkp(W(onlineRecord))); });
}

std::string TaxKey::lxkp(const std::string& invoiceRecord)
{
    // Reset first, so a failed or throwing issue leaves issueFlag_ "0" and no codes; both are set
    // only after success.
    issueFlag_ = "0";
    lastKeyCodes_.clear();
    return Guarded(Lxkp, std::string(), [&]() -> std::string {
        const int code = device_.lxkp(W(invoiceRecord));
        if (!Succeeded(code == 8015 || code == 8030 ? LxkpDeadline : Lxkp, code))
            return {};
        issueFlag_ = "1";
        lastKeyCodes_ = Result();
        // Guarded internally, so a serial that cannot be advanced is reported but does not turn
        // this successful issue into "".
        advanceRecordSerial();
        return lastKeyCodes_;
    });
}

std::string TaxKey::getAdPicture(const std::string& number)
{
    return Guarded(GetAdPicture, std::string(),
                   [&] { return device_.getAdPicture(W(number)) == Success ? Result() : std::string(); });
}

bool TaxKey::clearAllFp()
{
    return Guarded(ClearAllFp, false, [&] { return Succeeded(ClearAllFp, device_.clearAllFp()); });
}

std::string TaxKey::getRandom()
{
    return Guarded(GetRandom, std::string(),
                   [&] { return Succeeded(GetRandom, device_.getRandom(0)) ? Result() : std::string(); });
}

// selector "1" returns the second total, and any other value the first.
std::string TaxKey::getLXKKJE(const std::string& kind, const std::string& selector)
{
    return Guarded(GetLXKKJE, std::string(), [&]() -> std::string {
        if (!Succeeded(GetLXKKJE, device_.getLXKKJE(W(kind))))
            return {};
        const auto totals = ReadIssuedTotals(Result());
        return selector == "1" ? totals[1] : totals[0];
    });
}

// ---- composite operations ------------------------------------------------------------------

bool TaxKey::ensureReady()
{
    // Stops at the first failing step; each step has already shown its own message. The password
    // comes from login_.
    return isInserted() && openUkey() && verify(login_.Password);
}

// The key's stored serial, or when it has none, the UID followed by seven zeros. Returns "" when
// the UID cannot be read either.
std::string TaxKey::nextRecordSerial()
{
    const std::string serial = getValue("5");
    if (!serial.empty())
        return serial;
    const std::string uid = getUID();
    return uid.empty() ? std::string() : uid + "0000000";
}

// Adds one to the key's value "5" and writes it back as 15 digits. An empty value is left alone.
void TaxKey::advanceRecordSerial()
{
    Guarded(AdvanceSerial, false, [&] {
        const std::string serial = getValue("5");
        if (serial.empty())
            return true;
        std::int64_t value = 0;
        const char* end = serial.data() + serial.size();
        auto [ptr, ec] = std::from_chars(serial.data(), end, value);
        // Rejects signs, trailing characters and the largest value, so value + 1 cannot overflow;
        // the KeyTextError is logged by Guarded.
        if (ec != std::errc() || ptr != end || value < 0 || value == std::numeric_limits<std::int64_t>::max())
            throw KeyTextError("ukey开票流水号不是数字：" + serial);
        std::string next = std::to_string(value + 1);
        // Pads to 15 digits or keeps the last 15: "41" becomes "000000000000042" after the
        // increment, and a 16-digit result loses its first digit.
        next = next.size() < 15 ? std::string(15 - next.size(), '0') + next : next.substr(next.size() - 15);
        if (!setValue("5", next))
            prompter_.ShowWarning("修改ukey开票流水号失败！");
        return true;
    });
}

} // namespace kvnt
