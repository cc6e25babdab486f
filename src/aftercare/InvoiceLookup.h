#pragma once
#include "aftercare/AftercarePorts.h"
#include "values/Money.h"

#include <string>
#include <vector>

namespace kvnt {

class DataSet;

// The Tag of the lookup's two buttons, kept by the processing window for its whole life.
enum class ProcessingMode { RedLetter = 1, Void = 2 };

// One entry of the kind list (网络发票代码表, in table order).
struct KindChoice {
    std::string code;  // FPZL_DM
    std::string name;  // 发票名称
};
std::vector<KindChoice> KindChoices(LocalStore& store);

// The columns of the result list, in order; the last one is the amount.
const std::vector<std::string>& LookupColumns();

// What getReceiptinfo ended with.
enum class FetchResult {
    NotSent,    // no URL (the builder said why)
    Failed,     // connection failure, empty reply, undecodable packet or another invoice than the one
                // asked for (lines written)
    Refused,    // "■": shown in a warning box
    Loaded,     // the datasets hold the reply: the invoice asked for, or no row
};

// The invoice lookup without its widgets: the local query, the fetch by getfpinfo and the month
// rule that admits an invoice to voiding or red-lettering.
class InvoiceLookup {
public:
    explicit InvoiceLookup(AftercarePorts ports) : p_(ports) {}

    // 【提取信息】: the normal invoices of the kind issued by this user between the two dates
    // (yyyy-MM-dd). False after the warning when no kind is chosen or the dates are reversed.
    bool LocalQuery(const std::string& kind, const std::string& from, const std::string& to, DataSet& list);
    // getReceiptinfo: queryFlag "1" machine-printed code and number, "0" printed NO. The datasets
    // are emptied first: unless Loaded, they hold no invoice, never the one fetched before.
    FetchResult getReceiptinfo(const std::string& kind, const std::string& code, const std::string& queryFlag,
                               const std::string& number, DataSet& main, DataSet& detail);
    // The fetched main dataset holds the invoice of this kind with this machine-printed code and
    // number, and no other: what may be voided or red-lettered as that invoice in the kind's window.
    static bool Holds(const DataSet& main, const std::string& kind, const std::string& machineCode,
                      const std::string& machineNumber);
    // The server query's list: the fetched invoice as its one row.
    static void ServerList(const std::string& kindName, const DataSet& main, DataSet& list);
    // The month rule: true (after its information line) when the invoice may not be processed.
    bool returnYORN(ProcessingMode mode, const DataSet& main) const;

private:
    void Line(const std::string& text) const;
    AftercarePorts p_;
};

// The sum of the list's amounts.
Fen ListTotal(const DataSet& list);

} // namespace kvnt
