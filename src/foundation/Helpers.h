#pragma once
#include <string>
#include <vector>

namespace kvnt {

// Texts are UTF-8; "characters" below are Unicode characters, not bytes.

std::string AmountInCapitals(double amount);
std::string PadLeftZeros(const std::string& text, int width);  // width at most 20
std::string GroupBy(const std::string& text, int groupLength);
// Returns 1 and leaves the memo alone for a trimmed text under 24 characters; otherwise
// replaces the memo by the trimmed text cut into lines of 24 characters and returns 0.
// Line breaks already in the text are dropped first, so wrapping twice changes nothing.
int WrapInto24(const std::string& text, std::vector<std::string>& memo);
// Appends the anti-counterfeit code and the query code to the memo.
void ShowCodes(const std::string& code, const std::string& queryCode, std::vector<std::string>& memo);
std::string CompareMonths(const std::string& a, const std::string& b);  // "0", "1" or "2"
// Stops at the first pair that is not hexadecimal; a last odd character is ignored.
std::string HexToBytes(const std::string& hex);
std::string BytesToHex(const std::string& bytes);  // lower case
std::string NormaliseForCompare(const std::string& text);

std::string Trim(const std::string& text);  // blanks, tabs and line ends at both ends
// Every part between separators, empty parts included; an empty text gives no parts.
std::vector<std::string> SplitText(const std::string& text, char separator);
std::size_t CharCount(const std::string& utf8);
// `count` characters from character index `from` (0-based); shorter or empty past the end.
std::string CharSlice(const std::string& utf8, std::size_t from, std::size_t count);
// The last n characters (the whole text when shorter).
std::string LastChars(const std::string& utf8, std::size_t n);

} // namespace kvnt
