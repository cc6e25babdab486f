/*
 * Checks the four fields of the paper-invoice verification form and turns them into a
 * PaperInvoice, with the amount in fen. CheckVerifyForm trims each field and checks them in order:
 * code, number, date, amount. It returns the message for the first field that fails. Digits,
 * RealDate and Amount do the checking.
 */
#include "VerifyForm.h"

#include "foundation/Helpers.h"

#include <cctype>
#include <string_view>

namespace kvnt::bureau {
namespace {

bool Digits(std::string_view text)
{
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    // Empty text is not digits, so a zero-length part fails even though the loop found nothing
    // wrong.
    return !text.empty();
}

bool RealDate(const std::string& text)
{
    // The layout is checked before stoi, so stoi only ever sees digits.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !Digits(text.substr(0, 4)) ||
        !Digits(text.substr(5, 2)) || !Digits(text.substr(8, 2)))
        return false;
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(5, 2));
    const int day = std::stoi(text.substr(8, 2));
    if (year < 1900 || month < 1 || month > 12 || day < 1)
        return false;
    // Gregorian leap rule: 2024-02-29 passes, while 1900-02-29 fails because 1900 is divisible by
    // 100 but not by 400.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return day <= days[month - 1];
}

// Yuan with exactly two decimals, a red-letter invoice's negative too; at most 13 digits before
// the point, well inside what the bureau keeps.
bool Amount(const std::string& text, std::int64_t& fen)
{
    const bool negative = !text.empty() && text.front() == '-';
    const std::string_view digits = std::string_view(text).substr(negative ? 1 : 0);
    const std::size_t point = digits.find('.');
    // Needs a point with 1 to 13 digits before it and exactly two after. So "180.5", ".50", "180"
    // and "1,80.00" all fail.
    if (point == std::string_view::npos || point == 0 || point > 13 || digits.size() != point + 3 ||
        !Digits(digits.substr(0, point)) || !Digits(digits.substr(point + 1)))
        return false;
    // "-12.34" gives digits "12.34" and point 2, so fen = 12*100 + 34 = 1234, negated to -1234.
    // Thirteen digits times 100 stays well inside int64.
    fen = std::stoll(std::string(digits.substr(0, point))) * 100 + std::stoll(std::string(digits.substr(point + 1)));
    if (negative)
        fen = -fen;
    return true;
}

} // namespace

std::variant<PaperInvoice, std::string> CheckVerifyForm(const std::string& code, const std::string& number,
                                                        const std::string& date, const std::string& amount)
{
    // fen starts at 0 and is filled in by Amount only once the other three fields have passed.
    PaperInvoice invoice{Trim(code), Trim(number), Trim(date), 0};
    if (invoice.code.size() != 12 || !Digits(invoice.code))
        return std::string("发票代码应为12位数字");
    if (invoice.number.size() != 8 || !Digits(invoice.number))
        return std::string("发票号码应为8位数字");
    if (!RealDate(invoice.date))
        return std::string("开票日期应为有效的日期，如2026-12-12");
    if (!Amount(Trim(amount), invoice.fen))
        return std::string("金额应以元为单位并保留两位小数，如180.00");
    return invoice;
}

} // namespace kvnt::bureau
