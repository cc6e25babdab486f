/*
 * Parses and formats the "~~" and "@@" separated texts exchanged with the tax key. Readers remove
 * CR LF pairs and split with SplitKeyText or KeyRecords. They check field counts with NeedFields
 * and, for the input texts, digit strings and widths through Count, throwing KeyTextError on any
 * mismatch. Writers join the same fields back. Splitting keeps empty parts, so field positions
 * stay fixed, while KeyRecords drops empty records such as the one after a final "@@".
 */
#include "taxkey/KeyTexts.h"

#include "foundation/Helpers.h"
#include "values/Digits.h"

#include <charconv>

namespace kvnt {
namespace {

using keytext::Field;
using keytext::Record;

// The whole text must be one integer. from_chars accepts a leading minus and reports overflow past
// int64. A text stopping early, e.g. "12a" stopping at "a", leaves ptr short of end and throws.
std::int64_t Number(const std::string& text, const char* what)
{
    std::int64_t value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ec != std::errc() || ptr != end)
        throw KeyTextError(std::string(what) + "不是数字：" + text);
    return value;
}

std::int64_t Count(const std::string& text, const char* what)
{
    // Digits only and at most 15 of them, so the value stays below 10^15 and no sign passes,
    // unlike with Number alone.
    if (!AllDigits(text) || text.size() > 15)
        throw KeyTextError(std::string(what) + "不正确：" + text);
    return Number(text, what);
}

// Only a minimum: extra fields are accepted and ignored by the callers.
void NeedFields(const std::vector<std::string>& fields, std::size_t count, const char* what)
{
    if (fields.size() < count)
        throw KeyTextError(std::string(what) + "字段不足：" + JoinKeyText(fields, Field));
}

std::vector<std::string> Trimmed(std::vector<std::string> fields)
{
    for (std::string& f : fields)
        f = Trim(f);
    return fields;
}

// Left-pads with zeros, e.g. 123 at width 8 gives "00000123". A longer number is returned whole,
// never cut.
std::string Padded(std::int64_t number, std::size_t width)
{
    std::string text = std::to_string(number);
    return text.size() < width ? std::string(width - text.size(), '0') + text : text;
}

} // namespace

std::vector<std::string> SplitKeyText(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Each separator ends one part, and the part after the last separator is always pushed. So
    // "a~~b~~" gives "a", "b", "", and a text with no separator gives itself as the only part.
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + separator.size())
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::string JoinKeyText(const std::vector<std::string>& fields, const std::string& separator)
{
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i)
        out += (i ? separator : "") + fields[i];
    return out;
}

std::string CleanKeyText(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly followed by LF is removed, together with that LF; a lone CR or LF is
        // kept. E.g. "a\r\nb" gives "ab".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::vector<std::vector<std::string>> KeyRecords(const std::string& text, const std::string& recordSeparator,
                                                 const std::string& fieldSeparator)
{
    std::vector<std::vector<std::string>> records;
    for (const std::string& record : SplitKeyText(CleanKeyText(text), recordSeparator)) {
        // Drops the empty record after a trailing "@@", or between two adjacent ones.
        if (!record.empty())
            records.push_back(SplitKeyText(record, fieldSeparator));
    }
    return records;
}

std::string DropLastChars(const std::string& text, std::size_t count)
{
    std::size_t end = text.size();
    // Counts UTF-8 characters, not bytes: after stepping back one byte it skips continuation bytes
    // (10xxxxxx) back to the lead byte. E.g. "ab中" with count 1 gives "ab". A count past the start
    // stops at an empty result.
    for (; count > 0 && end > 0; --count) {
        --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    }
    return text.substr(0, end);
}

// ---- getNsr ----------------------------------------------------------------------------

KeyTaxpayerInfo ReadKeyTaxpayerInfo(const std::string& text)
{
    std::vector<std::string> f = Trimmed(SplitKeyText(CleanKeyText(text), Field));
    NeedFields(f, 6, "纳税人信息");
    // Pads to eight fields so fields 6 and 7 read as empty when the key sent only six.
    f.resize(8);
    return {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
}

std::string WriteKeyTaxpayerInfo(const KeyTaxpayerInfo& i)
{
    return JoinKeyText({i.NSRLSH, i.NSRSBH, i.NSR_MC, i.SWJG_DM, i.SWJG_MC, i.FYHH, i.unused, i.OfflineQualified}, Field);
}

// ---- getNsrHdxx ------------------------------------------------------------------------

std::vector<KeyApprovalRow> ReadKeyApprovalRows(const std::string& text)
{
    std::vector<KeyApprovalRow> rows;
    for (const auto& record : KeyRecords(text, Record, Field)) {
        // Approval fields are trimmed; stock rows below are kept exactly as read.
        const std::vector<std::string> f = Trimmed(record);
        NeedFields(f, 5, "核定信息");
        rows.push_back({f[0], f[1], f[2], f[3], f[4]});
    }
    return rows;
}

std::string WriteKeyApprovalRows(const std::vector<KeyApprovalRow>& rows)
{
    std::string out;
    for (const KeyApprovalRow& r : rows)
        out += JoinKeyText({r.FPZL_DM, r.XKZS, r.DZZDJE, r.XKJE_LX, r.XKJE_ALL}, Field) + Record;
    return out;
}

// ---- getJCXX ---------------------------------------------------------------------------

std::vector<KeyStockRow> ReadKeyStockRows(const std::string& text)
{
    std::vector<KeyStockRow> rows;
    for (const auto& f : KeyRecords(text, Record, Field)) {
        NeedFields(f, 4, "结存信息");
        rows.push_back({f[0], f[1], f[2], f[3]});
    }
    return rows;
}

std::string WriteKeyStockRows(const std::vector<KeyStockRow>& rows)
{
    std::string out;
    for (const KeyStockRow& r : rows)
        out += JoinKeyText({r.FPZL_DM, r.FP_DM, r.QSHM, r.ZZHM}, Field) + Record;
    return out;
}

std::int64_t StockCount(const KeyStockRow& row)
{
    // Leading zeros parse normally, e.g. QSHM "00000001" and ZZHM "00000050" give 50. A field that
    // is not a number throws KeyTextError.
    return Number(row.ZZHM, "终止号码") - Number(row.QSHM, "起始号码") + 1;
}

// ---- item "1" --------------------------------------------------------------------------

std::vector<KeyIndustry> ReadIndustryList(const std::string& text)
{
    std::vector<KeyIndustry> industries;
    // A blank text gives no industries instead of one empty record.
    const std::string list = Trim(CleanKeyText(text));
    if (list.empty())
        return industries;
    for (const std::string& record : SplitText(list, 'C')) {
        // Without "A", find gives npos and the whole record becomes the code.
        const std::size_t a = record.find('A');
        KeyIndustry industry{record.substr(0, a), {}};
        // A record whose code fails AllDigits is skipped entirely, details included.
        if (!AllDigits(industry.code))
            continue;
        if (a != std::string::npos)
            for (const std::string& detail : SplitText(record.substr(a + 1), 'B'))
                if (AllDigits(detail))
                    industry.details.push_back(detail);
        industries.push_back(std::move(industry));
    }
    return industries;
}

std::string WriteIndustryList(const std::vector<KeyIndustry>& industries)
{
    std::string out;
    for (const KeyIndustry& i : industries)
        out += (out.empty() ? "" : "C") + i.code + "A" + JoinKeyText(i.details, "B");
    return out;
}

// ---- getWscLSH -------------------------------------------------------------------------

std::vector<std::string> ReadRecordSerials(const std::string& text)
{
    std::vector<std::string> serials;
    for (const std::string& serial : SplitKeyText(CleanKeyText(text), Field)) {
        // Empty parts, such as one left by a trailing "~~", are not serials.
        if (!serial.empty())
            serials.push_back(serial);
    }
    return serials;
}

std::string WriteRecordSerials(const std::vector<std::string>& serials)
{
    return JoinKeyText(serials, Field);
}

// ---- lxkp and getLXKKJE ----------------------------------------------------------------

KeyCodes ReadKeyCodes(const std::string& text)
{
    // The two-character terminator is removed first, counted in characters, so it does not stick
    // to the last field.
    const std::vector<std::string> f = SplitKeyText(DropLastChars(CleanKeyText(text), 2), Field);
    NeedFields(f, 4, "开票返回码");
    return {f[0], f[1], f[2], f[3]};
}

std::string WriteKeyCodes(const KeyCodes& c)
{
    // Ends with "@@", the two characters ReadKeyCodes drops.
    return JoinKeyText({c.FWM, c.CXM, c.JD_FP_DM, c.JD_FP_HM}, Field) + Record;
}

std::array<std::string, 2> ReadIssuedTotals(const std::string& text)
{
    const std::vector<std::string> f = SplitKeyText(DropLastChars(CleanKeyText(text), 2), Field);
    NeedFields(f, 2, "离线已开金额");
    return {f[0], f[1]};
}

std::string WriteIssuedTotals(const std::string& field0, const std::string& field1)
{
    return field0 + Field + field1 + Record;
}

// ---- zxkp ------------------------------------------------------------------------------

KeyOnlineRecord ReadKeyOnlineRecord(const std::string& text)
{
    const auto records = KeyRecords(text, Record, Field);
    // Exactly one record of exactly six fields, ended by "@@". Two records, or a missing
    // terminator, throw.
    if (records.size() != 1 || records[0].size() != 6 || !text.ends_with(Record))
        throw KeyTextError("在线开票信息格式不正确");
    const std::vector<std::string>& f = records[0];
    const bool red = f[5] == "2";
    // FPZL_DM must be 7 digits and the date 8 digits; type "1" or "2" only.
    if (!AllDigits(f[0]) || f[0].size() != 7 || !AllDigits(f[1]) || !AllDigits(f[2]) || !AllDigits(f[4]) || f[4].size() != 8 ||
        (f[5] != "1" && !red))
        throw KeyTextError("在线开票信息不正确：" + text);
    // Only a red-letter record may carry a minus, e.g. type "2" with "-1500" checks "1500". An
    // ordinary record with a minus fails Count.
    const std::string magnitude = red && f[3].starts_with("-") ? f[3].substr(1) : f[3];
    // Used as a check only; the amount is returned as given, sign included.
    Count(magnitude, "金额");
    return {f[0], f[1], f[2], f[3], f[4], f[5]};
}

// ---- the texts the bureau encrypts -----------------------------------------------------

std::string WriteApprovalInput(const std::vector<ApprovalInputRow>& rows)
{
    std::string out;
    for (const ApprovalInputRow& r : rows)
        out += JoinKeyText({r.FPZL_DM, std::to_string(r.XKZS), std::to_string(r.DZZDJE), std::to_string(r.XKJE_LX),
                     std::to_string(r.KKJE)},
                    Field) +
               Record;
    return out;
}

std::vector<ApprovalInputRow> ReadApprovalInput(const std::string& text)
{
    const auto records = KeyRecords(text, Record, Field);
    // Every approval input must end with "@@"; an empty one throws.
    if (records.empty() || !text.ends_with(Record))
        throw KeyTextError("核定信息为空或没有结束符");
    std::vector<ApprovalInputRow> rows;
    for (const auto& f : records) {
        if (f.size() != 5 || !AllDigits(f[0]) || f[0].size() != 7)
            throw KeyTextError("核定信息格式不正确：" + JoinKeyText(f, Field));
        // Each amount goes through Count, so at most 15 digits and no sign.
        rows.push_back({f[0], Count(f[1], "限开张数"), Count(f[2], "单张最大金额"), Count(f[3], "离线限开金额"),
                        Count(f[4], "限开总金额")});
    }
    return rows;
}

std::string WriteStockInput(const StockInput& r)
{
    // Numbers are padded to 8 digits and the last field is the constant "1" that ReadStockInput
    // demands.
    return JoinKeyText({r.FPZL_DM, r.FP_DM, Padded(r.QSHM, 8), Padded(r.ZZHM, 8), "1"}, Field) + Record;
}

StockInput ReadStockInput(const std::string& text)
{
    const auto records = KeyRecords(text, Record, Field);
    if (records.size() != 1 || !text.ends_with(Record))
        throw KeyTextError("结存信息应为一段号码");
    const std::vector<std::string>& f = records[0];
    // QSHM and ZZHM take at most 8 characters, the width WriteStockInput pads to, and FP_DM
    // exactly 12 digits.
    if (f.size() != 5 || !AllDigits(f[0]) || f[0].size() != 7 || !AllDigits(f[1]) || f[1].size() != 12 ||
        f[2].size() > 8 || f[3].size() > 8 || f[4] != "1")
        throw KeyTextError("结存信息格式不正确：" + text);
    StockInput range{f[0], f[1], Count(f[2], "起始号码"), Count(f[3], "终止号码")};
    // A range starts at 1 or above and may be a single number (QSHM equal to ZZHM).
    if (range.QSHM < 1 || range.QSHM > range.ZZHM)
        throw KeyTextError("号码段不正确：" + text);
    return range;
}

std::string WriteFormattedKeyData(const FormattedKeyData& data)
{
    // Any type other than "1" is written as a stock input.
    return data.type + ":" + (data.type == "1" ? WriteApprovalInput(data.approval) : WriteStockInput(data.stock));
}

FormattedKeyData ReadFormattedKeyData(const std::string& text)
{
    FormattedKeyData data;
    // The two-character prefix "1:" or "0:" is cut before the body is read.
    if (text.starts_with("1:")) {
        data.type = "1";
        data.approval = ReadApprovalInput(text.substr(2));
    } else if (text.starts_with("0:")) {
        data.type = "0";
        data.stock = ReadStockInput(text.substr(2));
    } else {
        throw KeyTextError("未知的数据类型");
    }
    return data;
}

} // namespace kvnt
