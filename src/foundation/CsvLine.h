#pragma once
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace kvnt {

// What a cell of a CSV file holds, for the spreadsheet program that opens it.
enum class CsvCell {
    Text,    // shown as it stands, never run
    Number,  // an amount or a count the sheet may sum
};

// One field of a CSV line (RFC 4180): quoted when it holds a comma, a quote or a line break.
// Spreadsheet programs run a cell beginning with "=", "+", "-", "@", a tab or a carriage return
// as a formula, so such a text gets a leading "'" that keeps it text: a payer's name must never
// run in the sheet of whoever opens the file. A Number that is a plain decimal ("-100.00", a
// red-letter amount) is written as it stands so that it stays a number; any other is text.
std::string CsvField(std::string_view text, CsvCell cell);

// The text a Text field came from (after the CSV reader took off its quotes): the "'" that
// CsvField put before a formula-like text is dropped again.
std::string CsvText(std::string_view field);

// One line of fields, each with its kind (the same count), ended by CR LF.
void WriteCsvLine(std::ostream& out, const std::vector<std::string>& fields, const std::vector<CsvCell>& cells);

} // namespace kvnt
