#pragma once
#include <string>

namespace kvnt {

// The codes of an invoice issued offline, derived on the client from the printed NO., data of the
// tax key and the invoice itself, and the text scrambler they use. Texts are byte strings (GBK);
// the parameters are fixed once, in CodeScrambler.cpp, and shared by the client and the bureau:
// codes made with one set can be read only with the same set.

// A derived code and the plain value it was made from (the plain values feed the
// anti-counterfeit code).
struct DerivedCode {
    std::string code;
    std::string plain;
};

// One symbol per 6 bits (the first group takes the bits left over); a result under 127 symbols is
// padded and cut to 127.
std::string encodeText(const std::string& bytes);
// The inverse of encodeText without the pad; the text comes back whole when its first byte is 16
// or more (leading zero bits are dropped).
std::string decodeText(const std::string& symbols);
// 5 symbols per group of 8 digits; a group that is not a number becomes "0".
std::string encodeDigits(const std::string& digits);
// 8 digits per group of 5 symbols; fillers count for nothing wherever they stand.
std::string decodeDigits(const std::string& symbols);

// From the printed invoice number (up to 8 digits). Throws std::invalid_argument on a non-digit.
DerivedCode electronicNumber(const std::string& printedNumber);
// keyDate8: the key's date yyyymmdd; area: key item "7"; jmm: the kind code of the key record;
// printedCode: the printed invoice code. A failed key read gives a shorter code, not an error.
DerivedCode electronicCode(const std::string& keyDate8, const std::string& area, const std::string& jmm,
                           const std::string& printedCode);
// keyTime: the key's full time; keyId: the key's identifier.
DerivedCode queryCode(const std::string& keyTime, const std::string& keyId);

// The 80 digits behind an anti-counterfeit code, in their fixed columns.
std::string antiCounterfeitDigits(const std::string& printedCode, const std::string& printedNumber,
                                  const DerivedCode& code, const DerivedCode& number, const DerivedCode& query,
                                  const std::string& taxOffice, const std::string& keyDate8);
// The two-character tag of a kind at the end of an anti-counterfeit code ("" for another kind).
std::string kindSuffix(const std::string& kindCode);
// Names are UTF-8 (they are turned into GBK here); amount is the page's total text; digits from
// antiCounterfeitDigits. The result is the code as printed (reversed). Throws
// std::runtime_error when a name has no GBK form.
std::string antiCounterfeitCode(const std::string& payerName, const std::string& taxpayerName,
                                const std::string& amount, const std::string& digits, const std::string& kindCode);
// The anti-counterfeit code in its unreversed form in; the decoded text (GBK, blanks removed),
// "@@", the decoded digits and the kind suffix out. Any input is read; nonsense gives nonsense.
std::string splitAntiCounterfeitCode(const std::string& code);

} // namespace kvnt
