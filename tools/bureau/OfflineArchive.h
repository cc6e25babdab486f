#pragma once
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace kvnt::bureau {

// One record of the offline upload document: the main row and the detail rows by column name
// (UTF-8; a value the row does not carry is absent).
struct OfflineRecord {
    using Row = std::map<std::string, std::string>;
    Row main;
    std::string detailTable;  // the subrs table name, "" when the record has none
    std::vector<Row> lines;
};

struct OfflineDocument {
    std::vector<OfflineRecord> records;
};

// Limits of what an upload may hold.
constexpr std::size_t MaxOfflineXmlBytes = 64u << 20;
constexpr std::size_t MaxOfflineRecords = 100000;
constexpr std::size_t MaxOfflineLines = 10;

// The upload archive as it arrived: a zip holding exactly one file "LXSCSJ.xml" without any
// folder, at most MaxOfflineXmlBytes unpacked (read no further, whatever the archive claims), a
// GBK document "TAX_OFF_FP" whose rows are named by its own structure elements. Anything else is
// refused: the result is then the refusal text.
std::variant<OfflineDocument, std::string> ReadOfflineArchive(const std::string& zipBytes);

} // namespace kvnt::bureau
