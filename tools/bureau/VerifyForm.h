#pragma once
#include <cstdint>
#include <string>
#include <variant>

namespace kvnt::bureau {

// What the holder of a paper invoice types on the verification page, checked: the invoice code
// and number printed on it by the machine, its date and its total.
struct PaperInvoice {
    std::string code;    // 12 digits
    std::string number;  // 8 digits
    std::string date;    // yyyy-mm-dd, a date of the calendar
    std::int64_t fen = 0;
};

// The four fields as typed (blanks around them do not count): the invoice to look for, or what is
// wrong with the first field that does not hold, as the page says it.
std::variant<PaperInvoice, std::string> CheckVerifyForm(const std::string& code, const std::string& number,
                                                        const std::string& date, const std::string& amount);

} // namespace kvnt::bureau
