/*
 * Writes CSV fields and lines that a spreadsheet shows as text rather than running as formulas,
 * and undoes the added guard when the text is read back. CsvField guards first and quotes second,
 * so the guard sits inside the quotes.
 */
#include "foundation/CsvLine.h"

#include <cctype>

namespace kvnt {
namespace {

// "-12", "0.50": an optional minus sign, digits, and digits after a point if there is one.
bool IsPlainNumber(std::string_view text)
{
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    const std::size_t point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    // With no point the fraction counts as digits, so "-12" passes; "1." and ".5" fail for an
    // empty part, as does "-".
    const std::string_view fraction = point == std::string_view::npos ? std::string_view("0") : text.substr(point + 1);
    const auto digits = [](std::string_view part) {
        if (part.empty())
            return false;
        for (const char c : part)
            if (!std::isdigit(static_cast<unsigned char>(c)))
                return false;
        return true;
    };
    return digits(whole) && digits(fraction);
}

bool RunsAsFormula(std::string_view text)
{
    return !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos;
}

} // namespace

std::string CsvField(std::string_view text, CsvCell cell)
{
    std::string field;
    if (RunsAsFormula(text) && !(cell == CsvCell::Number && IsPlainNumber(text)))
        field += '\'';
    field += text;
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string quoted = "\"";
    for (const char c : field) {
        quoted += c;
        // Quotes inside are doubled: a"b becomes "a""b".
        if (c == '"')
            quoted += '"';
    }
    return quoted + '"';
}

std::string CsvText(std::string_view field)
{
    // Only a quote followed by formula-like text was added by CsvField; "'abc" stays as it is.
    if (field.size() > 1 && field.front() == '\'' && RunsAsFormula(field.substr(1)))
        field.remove_prefix(1);
    return std::string(field);
}

void WriteCsvLine(std::ostream& out, const std::vector<std::string>& fields, const std::vector<CsvCell>& cells)
{
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            out << ',';
        // A field without a kind given is written as Text.
        out << CsvField(fields[i], i < cells.size() ? cells[i] : CsvCell::Text);
    }
    out << "\r\n";
}

} // namespace kvnt
