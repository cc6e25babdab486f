/*
 * Draws the 2-D code of a text as a black-and-white picture through libqrencode, and handles the
 * two forms of verification text. The short form is ten "|"-separated fields, composed from or
 * read into VerificationCode. The long form, once unscrambled, is cut into LongFormCode by fixed
 * character columns. DrawCode also writes the picture into the program folder for the issue
 * layouts.
 */
#include "printing/QrCode.h"

#include "foundation/DataSet.h"
#include "foundation/Helpers.h"
#include "foundation/TextCodec.h"
#include "values/DateText.h"
#include "values/Digits.h"

#include <qrencode.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kvnt {
namespace {

// A blank border of four modules surrounds the symbol on each side, as the QR standard asks.
constexpr int QuietZoneModules = 4;
constexpr std::size_t VerificationFieldCount = 10;
constexpr std::size_t PaddedWidth = 20;
// The fixed columns end at character 78, and this minimum keeps the last two characters, which
// hold the kind number, clear of them.
constexpr std::size_t FixedPartChars = 80;

// Lets unique_ptr release the symbol with libqrencode's own free function.
struct QrCodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

std::string PartOrEmpty(const std::vector<std::string>& parts, std::size_t index)
{
    return index < parts.size() ? parts[index] : std::string();
}

// An amount written with a sign keeps the text from the "-" on, cut as the printed code
// was laid out: at most 14 minus the (1-based) position of the "-" characters.
std::string AmountOfLongForm(const std::string& item)
{
    // For example, "ab-12.30" has its "-" at position 3, so up to 11 characters from the "-" are
    // kept, giving "-12.30". A "-" at position 14 or later gives an empty amount.
    const std::size_t dash = item.find('-');
    if (dash == std::string::npos)
        return item;
    const std::size_t position = CharCount(item.substr(0, dash)) + 1;
    if (position >= 14)
        return {};
    return CharSlice(item, position - 1, 14 - position);
}

std::string QueryCodeOfBody(const std::string& body)
{
    // A body starting with "0" gets the prefix "2" and any other gets "T", so "0123" becomes
    // "20123".
    return (body.starts_with('0') ? "2" : "T") + body;
}

} // namespace

MonoImage QrImage(const std::string& text, int moduleSize)
{
    if (moduleSize <= 0)
        throw std::invalid_argument("module size must be positive");
    // The symbol holds GBK bytes rather than UTF-8.
    const std::string bytes = Utf8ToGbk(text);
    if (bytes.empty())
        throw std::runtime_error("a 2-D code needs a text");
    std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeData(
        static_cast<int>(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()), 0, QR_ECLEVEL_M));
    if (!code)
        throw std::runtime_error("the text does not fit a 2-D code");

    // For example, a 25-module symbol plus the quiet zone is 33 modules, which is 264 pixels
    // square at the default size of 8.
    const int modules = code->width + 2 * QuietZoneModules;
    MonoImage image;
    image.width = modules * moduleSize;
    image.height = image.width;
    // The image starts all white, so only dark modules need painting and the quiet zone stays
    // white.
    image.black.assign(static_cast<std::size_t>(image.width) * image.height, false);
    for (int my = 0; my < code->width; ++my) {
        for (int mx = 0; mx < code->width; ++mx) {
            // Bit 0 of each module byte tells dark from light; the other bits describe its role.
            if ((code->data[my * code->width + mx] & 1) == 0)
                continue;
            const int left = (mx + QuietZoneModules) * moduleSize;
            const int top = (my + QuietZoneModules) * moduleSize;
            for (int y = top; y < top + moduleSize; ++y)
                for (int x = left; x < left + moduleSize; ++x)
                    image.black[static_cast<std::size_t>(y) * image.width + x] = true;
        }
    }
    return image;
}

MonoImage DrawCode(const std::string& text, const std::string& programDir)
{
    MonoImage code = QrImage(text);
    // The file is written only after encoding succeeds, so a failed encoding leaves any earlier
    // file in place.
    WriteMonoBmp(programDir + CodeImageFile, code);
    return code;
}

std::string ComposeVerificationCode(const VerificationCode& f)
{
    const int width = static_cast<int>(PaddedWidth);
    return f.JD_FP_DM + "|" + f.JD_FP_HM + "|" + f.YS_FP_DM + "|" + f.YS_FP_HM + "|" + f.FWM + "|" + f.FPZL_DM +
           "|" + PadLeftZeros(f.FKF_ZJHM, width) + "|" + PadLeftZeros(f.JEXX, width) + "|" + f.KP_RQ + "|" +
           f.NSRLSH;
}

VerificationCode VerificationCodeOf(const DataSet& mainRecord)
{
    VerificationCode f;
    // Without a row, all ten fields stay empty rather than raising an error.
    if (mainRecord.RowCount() == 0)
        return f;
    auto text = [&](const char* column) { return mainRecord.Text(0, column); };
    f.JD_FP_DM = text("JD_FP_DM");
    f.JD_FP_HM = text("JD_FP_HM");
    f.YS_FP_DM = text("YS_FP_DM");
    f.YS_FP_HM = text("YS_FP_HM");
    f.FWM = text("FWM");
    f.FPZL_DM = text("FPZL_DM");
    f.FKF_ZJHM = text("FKF_ZJHM");
    f.JEXX = text("JEXX");
    f.KP_RQ = text("KP_RQ");
    f.NSRLSH = text("NSRLSH");
    return f;
}

bool IsLongFormText(const std::string& scanned)
{
    return CharCount(scanned) >= LongFormMinChars;
}

std::optional<VerificationCode> ReadVerificationCode(const std::string& scanned)
{
    const std::vector<std::string> p = SplitText(scanned, '|');
    // A field count other than ten, from a stray or missing "|", rejects the text.
    if (p.size() != VerificationFieldCount)
        return std::nullopt;
    return VerificationCode{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9]};
}

std::optional<LongFormCode> ReadLongFormCode(const std::string& restored)
{
    const std::size_t at = restored.find("@@");
    if (at == std::string::npos)
        return std::nullopt;
    const std::string names = restored.substr(0, at);
    // The fixed part runs to the next "@@", if there is one, or to the end.
    std::string fixed = restored.substr(at + 2);
    if (const std::size_t next = fixed.find("@@"); next != std::string::npos)
        fixed.erase(next);
    const std::size_t fixedChars = CharCount(fixed);
    if (fixedChars < FixedPartChars)
        return std::nullopt;

    const std::vector<std::string> items = SplitText(names, '|');
    LongFormCode c;
    c.FKF_MC = PartOrEmpty(items, 0);
    c.NSR_MC = PartOrEmpty(items, 1);
    c.JEXX = AmountOfLongForm(PartOrEmpty(items, 2));
    // Fixed columns, counted from 1 in the layout of the code: 1-12, 13-20, 21-32, 33-40,
    // 41-59, 60-70, 71-78, and the kind number in the last two characters.
    c.YS_FP_DM = CharSlice(fixed, 0, 12);
    c.YS_FP_HM = CharSlice(fixed, 12, 8);
    c.JD_FP_DM = CharSlice(fixed, 20, 12);
    c.JD_FP_HM = CharSlice(fixed, 32, 8);
    c.CXM = QueryCodeOfBody(CharSlice(fixed, 40, 19));
    c.SWJG_DM = CharSlice(fixed, 59, 11);
    c.IssueDate = CharSlice(fixed, 70, 8);
    c.KP_RQ = DashedDate(c.IssueDate);
    // The kind number is the last two characters of the fixed part, wherever that ends, not a
    // fixed column.
    c.FPZL_DM = KindOfLongFormNumber(CharSlice(fixed, fixedChars - 2, 2));
    return c;
}

std::string KindOfLongFormNumber(const std::string& number)
{
    static const char* const Kinds[] = {"0000011", "0002011", "0009011", "0000010",
                                        "0002010", "0009010", "0003011", "0003012"};
    if (!AllDigits(number))
        return {};
    // Leading zeros are dropped, so "08" gives "8" and then the eighth kind, while "00" leaves
    // nothing and gives "".
    const std::string digits = number.substr(std::min(number.find_first_not_of('0'), number.size()));
    if (digits.size() != 1 || digits[0] < '1' || digits[0] > '8')
        return {};
    return Kinds[digits[0] - '1'];
}

} // namespace kvnt
