/*
 * Writes and reads the text form of an offline invoice record. It has fourteen fields joined by
 * keytext::Field and closed by keytext::Record. Field 8 packs the main fields, each ended by "%%",
 * followed by detail lines that use "$$" between lines and "##" between their fields. Field 9
 * joins the signed text, signature and issuer with "&&". KeyRecordTextFlaw screens typed text for
 * anything that would break this layout.
 */
#include "taxkey/KeyInvoiceRecord.h"

#include "foundation/TextCodec.h"
#include "taxkey/KeyTexts.h"
#include "values/Digits.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kvnt {
namespace {

constexpr const char* MainEnd = "%%";
constexpr const char* LineSeparator = "$$";
constexpr const char* LineFieldSeparator = "##";
constexpr const char* CaSeparator = "&&";

// The first character (UTF-8) of the text that has no GBK form; "" when all have one.
std::string FirstWithoutGbk(const std::string& text)
{
    // A UTF-8 character is a lead byte followed by bytes of the form 10xxxxxx. Each character is
    // converted on its own so that the first one without a GBK form can be named.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = at + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        const std::string character = text.substr(at, end - at);
        try {
            Utf8ToGbk(character);
        } catch (const std::exception&) {
            return character;
        }
        at = end;
    }
    return {};
}

void Check(bool ok, const char* what)
{
    if (!ok)
        throw KeyTextError(std::string("离线开票信息不正确：") + what);
}

} // namespace

const std::vector<std::string>& KeyLineFields(const std::string& kindCode)
{
    // An unknown kind code gets a reference to an empty list; both lists are function statics, so
    // the reference stays valid.
    static const std::vector<std::string> none;
    static const std::vector<std::pair<std::string, std::vector<std::string>>> layouts{
        {"0000011", {"KPJLMX_LSH", "KPJL_LSH", "XM_MC", "JEXX"}},
        {"0002011", {"KPJLMX_LSH", "KPJL_LSH", "XM_MC", "XM_BH", "JSXM", "WSZ_HM", "JEXX"}},
        {"0009011", {"KPJLMX_LSH", "KPJL_LSH", "XM_MC", "XM_BH", "BDCLPH", "JZMJ", "TNMJ", "DJ", "KXXZ", "JEXX"}},
        {"0003011", {"KPJLMX_LSH", "KPJL_LSH", "CBXZ", "BDH", "JE", "SM", "KXSZ"}},
        {"0003012", {"KPJLMX_LSH", "KPJL_LSH", "CBXZ", "BDH", "JE", "SM", "KXSZ"}},
    };
    for (const auto& [kind, fields] : layouts)
        if (kind == kindCode)
            return fields;
    return none;
}

std::string& KeyInvoiceRecord::Main(std::string_view name)
{
    // Returns a reference into main at the index the name has in MainFields; an unknown name
    // throws std::out_of_range.
    const auto at = std::find(MainFields.begin(), MainFields.end(), name);
    if (at == MainFields.end())
        throw std::out_of_range("no main field " + std::string(name));
    return main[static_cast<std::size_t>(at - MainFields.begin())];
}

std::optional<KeyTextFlaw> KeyRecordTextFlaw(const std::string& typed)
{
    // As the key's reader sees it: a CR LF between two "#" would leave "##".
    const std::string text = CleanKeyText(typed);
    for (const char* separator :
         {keytext::Field, keytext::Record, MainEnd, LineSeparator, LineFieldSeparator, CaSeparator}) {
        if (text.find(separator) != std::string::npos)
            return KeyTextFlaw{separator, false};
        // A text ending in a separator's first character is a flaw too, because the joiner's
        // characters would run into it. The field "a#" followed by "##" reads as "a###b", which
        // splits as "a" and "#b".
        if (text.ends_with(separator[0]))
            return KeyTextFlaw{std::string(1, separator[0]), true};
    }
    if (text.find('\'') != std::string::npos)
        return KeyTextFlaw{"'", false};
    try {
        Utf8ToGbk(text);
    } catch (const std::exception&) {
        // Separators and the apostrophe are checked first, so a text with both kinds of flaw
        // reports the separator.
        return KeyTextFlaw{FirstWithoutGbk(text), false};
    }
    return std::nullopt;
}

std::string WriteKeyInvoiceRecord(const KeyInvoiceRecord& r)
{
    std::string mainPart;
    // Every main field, the last one included, is followed by "%%". This lets the reader find each
    // one by searching, and everything after the last "%%" is the detail part.
    for (const std::string& field : r.main)
        mainPart += field + MainEnd;
    std::vector<std::string> lines;
    for (const auto& line : r.lines)
        lines.push_back(JoinKeyText(line, LineFieldSeparator));
    const std::string ca = r.signedText + CaSeparator + r.signature + CaSeparator + r.issuer;
    // The order of these fourteen fields must match the indices that ReadKeyInvoiceRecord reads.
    return JoinKeyText({r.FPZL_DM, r.YS_FP_DM, r.YS_FP_HM, r.JMM, r.fen, r.date, r.field6, r.field7,
                 mainPart + JoinKeyText(lines, LineSeparator), ca, r.FWM, r.CXM, r.JD_FP_DM, r.JD_FP_HM},
                keytext::Field) +
           keytext::Record;
}

KeyInvoiceRecord ReadKeyInvoiceRecord(const std::string& text)
{
    // The text is cleaned the same way as in KeyRecordTextFlaw before any check, and the record
    // end is dropped before splitting.
    const std::string clean = CleanKeyText(text);
    Check(clean.ends_with(keytext::Record), "没有结束符");
    const std::vector<std::string> f = SplitKeyText(DropLastChars(clean, 2), keytext::Field);
    Check(f.size() == 14, "字段数");
    KeyInvoiceRecord r;
    r.FPZL_DM = f[0];
    r.YS_FP_DM = f[1];
    r.YS_FP_HM = f[2];
    r.JMM = f[3];
    r.fen = f[4];
    r.date = f[5];
    r.field6 = f[6];
    r.field7 = f[7];
    // The checks are: kind of 7 digits, code of 12, number of 8, fen of at most 15 digits, and a
    // date of 8 digits.
    Check(DigitsOfLength(r.FPZL_DM, 7), "发票种类");
    Check(DigitsOfLength(r.YS_FP_DM, 12) && DigitsOfLength(r.YS_FP_HM, 8), "发票代码号码");
    Check(AllDigits(r.fen) && r.fen.size() <= 15, "金额");
    Check(DigitsOfLength(r.date, 8), "开票日期");

    std::size_t at = 0;
    // Main fields are taken in order, each ending at the next "%%", and at = end + 2 steps past
    // it; a missing "%%" throws.
    for (std::string& field : r.main) {
        const std::size_t end = f[8].find(MainEnd, at);
        Check(end != std::string::npos, "主表字段数");
        field = f[8].substr(at, end - at);
        at = end + 2;
    }
    const std::string detail = f[8].substr(at);
    // An empty detail part leaves lines empty instead of being split.
    if (!detail.empty()) {
        for (const std::string& line : SplitKeyText(detail, LineSeparator))
            r.lines.push_back(SplitKeyText(line, LineFieldSeparator));
    }
    const std::vector<std::string> ca = SplitKeyText(f[9], CaSeparator);
    // Exactly three parts are required, so a signed text, signature or issuer that contains "&&"
    // makes the record unreadable.
    Check(ca.size() == 3, "CA信息");
    r.signedText = ca[0];
    r.signature = ca[1];
    r.issuer = ca[2];
    r.FWM = f[10];
    r.CXM = f[11];
    r.JD_FP_DM = f[12];
    r.JD_FP_HM = f[13];
    // A record is rejected when its KPJL_LSH comes back empty.
    Check(!r.KPJL_LSH().empty(), "开票记录流水号");
    return r;
}

} // namespace kvnt
