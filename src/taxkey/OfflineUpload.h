#pragma once
#include "foundation/DataSet.h"

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvnt {

class AppConfig;
class CaFunctions;
class Clock;
class ErrorLog;
class HttpClient;
class LocalStore;
class Prompter;
class TaxKey;
struct LoginContext;

// The rows of the upload document, filled from the key: the main rows and one detail data set
// per layout, in the document's table order (TsubTable1 to TsubTable4).
struct UploadDataSets {
    UploadDataSets();  // the five data sets defined, empty

    DataSet main;                     // KPJLZBDataSet, 49 columns
    std::array<DataSet, 4> details;   // tyMx, jzMx, bcdMx, bxfmx
    std::vector<std::string> serials; // KPJL_LSH of every main row, in order
};

// The detail data set (0 to 3) of a kind; none for a kind without detail lines.
std::optional<std::size_t> UploadDetailOf(const std::string& kindCode);

// One record of the key (KeyInvoiceRecord text, as getWscKp gives it) appended to the data sets:
// its main row and its detail rows, texts cut to their column widths. Throws KeyTextError for a
// record that cannot be read completely; the data sets are then unchanged.
void AppendUploadRecord(UploadDataSets& data, const std::string& recordText);

// A failure while building the document, in the part where it happened.
class UploadDocumentError : public std::runtime_error {
public:
    enum class Part {
        Header,    // describing a table
        SubTable,  // the detail rows of a record
    };
    UploadDocumentError(Part part, const std::string& what) : std::runtime_error(what), part(part) {}
    Part part;
};

// The five structure descriptions of the document (TmainTable, TsubTable1..4): the columns of
// their queries on the local database. Throws StoreError when a query cannot be prepared, and
// UploadDocumentError (Header) for a column the document cannot describe.
using UploadStructure = std::array<std::vector<DataColumn>, 5>;
UploadStructure DescribeUploadTables(LocalStore& store);

// The document "TAX_OFF_FP" as GBK bytes with its declaration. A value holding an apostrophe
// stops it: the warning "发现非法字符：" + value, and none is returned. A value without a GBK
// form shows the same warning and its attribute is left out. Throws UploadDocumentError for a
// failure in the structure or the detail rows, std::exception for any other.
std::optional<std::string> BuildUploadXml(const UploadDataSets& data, const UploadStructure& structure,
                                          Prompter& prompter);

// The document as "LXSCSJ.xml" in the folder, then "LXSCSJ.zip" holding only that file without a
// path (an old zip is replaced); the XML file is removed in every case. Each file is written
// under a temporary name first, so that none is ever found half-written, and only its owner may
// read it. Throws std::runtime_error.
void WriteUploadArchive(const std::string& folder, const std::string& xml);

constexpr const char* UploadXmlName = "LXSCSJ.xml";
constexpr const char* UploadZipName = "LXSCSJ.zip";
constexpr long UploadTimeoutMs = 300000;

// What an upload came to.
enum class UploadResult {
    NotSent,   // the key, the records, the document or the request could not be made
    Failed,    // sent; refused, no answer or a connection failure: nothing marked
    Accepted,  // the bureau took the document and every record is marked uploaded
    Unmarked,  // the bureau took it; some records could not be marked (uploaded again next time)
};

// A pending record of the key that could not be read: it stays pending, and the person is told.
struct UnreadableRecord {
    std::string serial;  // KPJL_LSH
    std::string number;  // the NO. (printed code and number); "" when not even that could be read
    std::string reason;
};

// The upload of the invoices issued offline (the core of TFSendOFFLineInfo): reads the pending
// records from the key, builds and zips the document in the program folder, posts it with
// "sendoffxml" and marks the records in the key when the bureau accepts ("◆"). The archive stays
// in the program folder until the next upload replaces it. The bureau accepts a record it already
// holds without keeping it twice, so an upload whose marks were lost is simply repeated.
class OfflineUpload {
public:
    struct Ports {
        LoginContext& login;
        const AppConfig& config;
        LocalStore& store;
        Prompter& prompter;
        const Clock& clock;
        const ErrorLog& log;
        TaxKey& key;
        HttpClient& client;  // the upload's own client
        CaFunctions& ca;
    };
    explicit OfflineUpload(Ports ports) : p_(ports) {}

    // True when at least one record was read; unreadable records are reported (Unreadable())
    // and stay pending.
    bool loadPendingRecords();
    // True when "LXSCSJ.zip" holds the complete document.
    bool buildUploadDocument();
    // Crash point (KVNT_FAULT): upload-accepted, after the bureau accepted and before any mark.
    UploadResult sendUpload();

    const UploadDataSets& Data() const { return data_; }
    const std::vector<UnreadableRecord>& Unreadable() const { return unreadable_; }
    // The bureau's text of the last exchange, decoded ("" when none came).
    const std::string& Reply() const { return reply_; }

private:
    void Line(const std::string& text) const;
    std::string ZipPath() const;

    Ports p_;
    UploadDataSets data_;
    std::vector<UnreadableRecord> unreadable_;
    std::string reply_;
};

} // namespace kvnt
