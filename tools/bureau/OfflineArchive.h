#pragma once
#include <functional>
#include <map>
#include <string>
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

// Limits of what an upload may hold.
constexpr std::size_t MaxOfflineXmlBytes = 64u << 20;
constexpr std::size_t MaxOfflineRecords = 100000;
constexpr std::size_t MaxOfflineLines = 10;
// No tag, and no text between tags, is longer: a record's tag holds a few kilobytes.
constexpr std::size_t MaxOfflineRunBytes = 256u << 10;

// Gets each record as soon as it is read; answers "" to read on, or a refusal that ends the reading.
using OfflineRecordTaker = std::function<std::string(const OfflineRecord&)>;

// Reads the upload archive as it arrived: a zip holding exactly one file "LXSCSJ.xml" without any
// folder, at most MaxOfflineXmlBytes unpacked (read no further, whatever the archive claims), a
// GBK document "TAX_OFF_FP" whose rows are named by its own structure elements; no declaration of
// a document type, comment or section, no run longer than MaxOfflineRunBytes. It is read as a
// stream, one record at a time, so that what it holds in memory stays small whatever the document
// says; structure columns of other names than plain upper-case ones are not kept. Returns the
// refusal that ended the reading (the taker's, or why the archive is refused), "" when every
// record was taken.
std::string ReadOfflineArchive(const std::string& zipBytes, const OfflineRecordTaker& take);

} // namespace kvnt::bureau
