#pragma once
#include <string>

namespace kvnt {

class AppConfig;
class Clock;
class DataSet;
class ErrorLog;
class HttpClient;
class InvoiceSession;
class LocalStore;
class Prompter;
struct LoginContext;

struct StockDownloadOutcome {
    // False after a connection failure (the failure lines have been shown): the hall closes.
    // Datasets loaded before the failure keep their rows.
    bool connected = false;
    std::string pictureReply;  // getfppicinfo's text for the hall's picture loader
};

// The downloads of the hall's start: stock, limits and advert pictures, on the shared client.
class StockDownload {
public:
    StockDownload(const LoginContext& login, const AppConfig& config, Prompter& prompter, const Clock& clock,
                  HttpClient& client);

    // getfpspinfo into ClientDSNSRJC, getfpspkinfo into ClientDSNSRXKJE, then getfppicinfo.
    // A reply that is no packet (a refusal text included) leaves its dataset closed and empty.
    StockDownloadOutcome GetFpSpInfo(InvoiceSession& session, const std::string& userId, const std::string& fyhh,
                                     const std::string& password);

private:
    std::string Post(const std::string& command, const std::string& userId, const std::string& fyhh,
                     const std::string& password);
    void Line(const char* text);

    const LoginContext& login_;
    const AppConfig& config_;
    Prompter& prompter_;
    const Clock& clock_;
    HttpClient& client_;
};

// Before the download: no industry and no detailed industry is selectable.
void ResetIndustryFlags(LocalStore& store);
// Marks the industries of XHHYDM (row of the general kind) as selectable: records separated
// by "C", each "code" "A" "detail" ["B" "detail"...]. Each flag is written at once; a record
// without "A" or a failing statement ends the walk with one error-log entry, and flags
// already written stay.
void MarkIndustriesFromLimits(LocalStore& store, ErrorLog& log, const DataSet& limits);

} // namespace kvnt
