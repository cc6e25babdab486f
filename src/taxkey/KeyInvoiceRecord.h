#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvnt {

// One invoice issued offline, as lxkp takes it and getWscKp gives it back: fields 0..13
// separated by "~~" and terminated by "@@".
//   8: the main part (KeyMainPart: 23 fields, each followed by "%%") directly followed by the
//      detail part (lines joined by "$$", the fields of a line by "##");
//   9: the CA part, signed text "&&" signature "&&" certificate issuer.
struct KeyInvoiceRecord {
    // KeyMainPart field names, in order.
    static constexpr std::array<const char*, 23> MainFields{
        "KPJL_LSH", "FPZT",    "NSRLSH",   "NSR_MC", "NSRSBH", "FKF_MC", "FKF_ZJHM", "KPR",
        "SWJG_DM",  "FYHH",    "JEDX",     "BZ",     "GGY",    "SSGLY_DM", "FKF_BJ", "SKF_BJ",
        "DSCCS_JE", "ZNJ_JE",  "FHR_MC",   "YWY_MC", "SKDWDZ", "GSWZ",   "KFDH"};

    std::string FPZL_DM;   // 0
    std::string YS_FP_DM;  // 1: printed code, 12 digits
    std::string YS_FP_HM;  // 2: printed number, 8 digits
    std::string JMM;       // 3
    std::string fen;       // 4: the total in fen
    std::string date;      // 5: yyyymmdd
    std::string field6 = "1";
    std::string field7 = "0";
    std::array<std::string, 23> main;            // 8: the main part, MainFields order
    std::vector<std::vector<std::string>> lines;  // 8: the detail part, fields per line in the kind's order
    std::string signedText, signature, issuer;    // 9
    std::string FWM, CXM, JD_FP_DM, JD_FP_HM;    // 10..13

    const std::string& KPJL_LSH() const { return main[0]; }
    // A field of the main part by its name in MainFields.
    std::string& Main(std::string_view name);
};

// The fields of one detail line of a kind, in their order in the record; the names are the
// columns of the upload data sets. Empty for a kind without detail lines.
const std::vector<std::string>& KeyLineFields(const std::string& kindCode);

// What keeps a text out of a key record, so that it reaches the bureau as it was typed: a
// separator of the record inside it ("3##4"), a last character that runs into the separator
// after it ("3#" before "##" reads back as "3" and "#..."), an apostrophe (it stops the upload
// document) or a character without a GBK form. None for a text that is safe in every field.
struct KeyTextFlaw {
    std::string characters;  // the separator, or the one character
    bool atEnd = false;      // the text ends with it
};
std::optional<KeyTextFlaw> KeyRecordTextFlaw(const std::string& text);

std::string WriteKeyInvoiceRecord(const KeyInvoiceRecord& record);
// Throws KeyTextError when the text does not have the layout above. A detail field holding
// "##" or "$$" cannot be told from a separator; such lines are split at every separator.
KeyInvoiceRecord ReadKeyInvoiceRecord(const std::string& text);

} // namespace kvnt
