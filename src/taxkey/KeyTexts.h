#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <optional>
#include <string>
#include <vector>

namespace kvnt {

// The texts exchanged with the tax key, read (Read...) and written (Write...), UTF-8 on this
// side of the device. Every reader first cleans the text (CR LF pairs removed) and throws
// KeyTextError for a text that does not have the format; nothing is read from such a text.
// The writers are the key's side of the same formats.
class KeyTextError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace keytext {
constexpr const char* Field = "~~";
constexpr const char* Record = "@@";
}

// Every part between separators, empty parts included; and the reverse.
std::vector<std::string> SplitKeyText(const std::string& text, const std::string& separator);
std::string JoinKeyText(const std::vector<std::string>& parts, const std::string& separator);
// The text with every CR LF pair removed.
std::string CleanKeyText(const std::string& text);
// A cleaned text cut into records and each record into fields; empty records are dropped.
std::vector<std::vector<std::string>> KeyRecords(const std::string& text, const std::string& recordSeparator,
                                                 const std::string& fieldSeparator);
// The text without its last `count` characters (the terminator some replies carry).
std::string DropLastChars(const std::string& text, std::size_t count);

// getNsr: fields 0..7 joined by "~~", each trimmed; at least fields 0..5 must be present.
struct KeyTaxpayerInfo {
    std::string NSRLSH, NSRSBH, NSR_MC, SWJG_DM, SWJG_MC, FYHH;
    std::string unused;            // field 6
    std::string OfflineQualified;  // field 7: "1" qualified for offline issuing
};
KeyTaxpayerInfo ReadKeyTaxpayerInfo(const std::string& text);
std::string WriteKeyTaxpayerInfo(const KeyTaxpayerInfo& info);

// getNsrHdxx: rows "@@", fields "~~", each trimmed; amounts in yuan as the key writes them.
struct KeyApprovalRow {
    std::string FPZL_DM, XKZS, DZZDJE, XKJE_LX, XKJE_ALL;
};
std::vector<KeyApprovalRow> ReadKeyApprovalRows(const std::string& text);
std::string WriteKeyApprovalRows(const std::vector<KeyApprovalRow>& rows);

// getJCXX: rows "@@", fields "~~" (0 FPZL_DM, 1 FP_DM, 2 QSHM, 3 ZZHM; more are ignored), as read.
struct KeyStockRow {
    std::string FPZL_DM, FP_DM, QSHM, ZZHM;
};
std::vector<KeyStockRow> ReadKeyStockRows(const std::string& text);
std::string WriteKeyStockRows(const std::vector<KeyStockRow>& rows);
// SL of a stock row: ZZHM - QSHM + 1 on the numbers; throws KeyTextError when they are none.
std::int64_t StockCount(const KeyStockRow& row);

// Item "1": records separated by "C"; in a record the industry code, "A", then its detail
// codes separated by "B". Codes are digit strings. Every record that can be read is: one
// without a code (an empty one) is left out, and so is an empty detail code; a record without
// "A" is an industry without details. An empty (blank) text has no records.
struct KeyIndustry {
    std::string code;
    std::vector<std::string> details;
};
std::vector<KeyIndustry> ReadIndustryList(const std::string& text);
std::string WriteIndustryList(const std::vector<KeyIndustry>& industries);

// getWscLSH: the KPJL_LSH of the records not yet uploaded, separated by "~~".
std::vector<std::string> ReadRecordSerials(const std::string& text);
std::string WriteRecordSerials(const std::vector<std::string>& serials);

// lxkp: FWM~~CXM~~JD_FP_DM~~JD_FP_HM followed by two further characters.
struct KeyCodes {
    std::string FWM, CXM, JD_FP_DM, JD_FP_HM;
};
KeyCodes ReadKeyCodes(const std::string& text);
std::string WriteKeyCodes(const KeyCodes& codes);

// getLXKKJE: field 0 (the total counted only against the total limit) "~~" field 1 (the total
// issued offline), followed by two further characters.
std::array<std::string, 2> ReadIssuedTotals(const std::string& text);
std::string WriteIssuedTotals(const std::string& field0, const std::string& field1);

// zxkp: one invoice issued online, FPZL_DM~~code~~number~~fen~~yyyymmdd~~type@@, type "1"
// ordinary, "2" red-letter (its fen negative).
struct KeyOnlineRecord {
    std::string FPZL_DM, YS_FP_DM, YS_FP_HM, fen, date, type;
};
KeyOnlineRecord ReadKeyOnlineRecord(const std::string& text);

// The approval input (before the bureau encrypts it): per kind FPZL_DM~~XKZS~~DZZDJE~~XKJE_LX~~KKJE@@
// with the amounts in fen; rows concatenated.
struct ApprovalInputRow {
    std::string FPZL_DM;
    std::int64_t XKZS = 0;
    std::int64_t DZZDJE = 0, XKJE_LX = 0, KKJE = 0;  // fen
};
std::string WriteApprovalInput(const std::vector<ApprovalInputRow>& rows);
std::vector<ApprovalInputRow> ReadApprovalInput(const std::string& text);

// The stock input: FPZL_DM~~FP_DM~~QSHM~~ZZHM~~1@@ for one range.
struct StockInput {
    std::string FPZL_DM, FP_DM;
    std::int64_t QSHM = 0, ZZHM = 0;
};
std::string WriteStockInput(const StockInput& range);
StockInput ReadStockInput(const std::string& text);

// What formatStr answers and the bureau encrypts: the input's type ("1" approval, "0" stock),
// ":", and the input checked and rewritten by the key; an approval is followed by "P" and the
// number of records the key holds that are not yet uploaded (absent from keys of earlier
// releases), so that the bureau never seals fresh offline room over them.
struct FormattedKeyData {
    std::string type;
    std::vector<ApprovalInputRow> approval;     // type "1"
    std::optional<std::int64_t> pendingRecords; // type "1"
    StockInput stock;                           // type "0"
};
std::string WriteFormattedKeyData(const FormattedKeyData& data);
FormattedKeyData ReadFormattedKeyData(const std::string& text);

} // namespace kvnt
