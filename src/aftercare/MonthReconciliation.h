#pragma once
#include "aftercare/AftercarePorts.h"
#include "values/Money.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvnt {

class DataSet;

// Where the local store and the bureau disagree on one invoice.
struct InvoiceDifference {
    enum class Kind {
        OnlyLocal,   // the bureau holds no invoice on its printed NO.
        OnlyBureau,  // the bureau's invoice of the month is not in the local store
        Status,      // FPZT differs (voided or red-lettered on one side only)
        Amount,      // the total differs
    };
    Kind kind = Kind::OnlyLocal;
    std::string FPZL_DM, YS_FP_DM, YS_FP_HM, JD_FP_DM, JD_FP_HM, KP_RQ;
    std::string localStatus, bureauStatus;  // FPZT; "" on the side that has no invoice
    Fen localAmount = 0, bureauAmount = 0;
    bool fixed = false;  // the local store took the bureau's invoice or status
};

struct MonthComparison {
    int local = 0;  // local invoices of the month
    int asked = 0;  // printed NO.s asked of the bureau
    std::vector<InvoiceDifference> differences;
    bool complete = false;  // false: a NO. could not be asked, and the comparison stopped there
};

// The numbers of one printed code that may hold invoices of a month: from just after the last
// local number below the month's lowest (the month's lowest when there is none) up to just before
// the next number above the month's highest that is free in the stock or local from another
// month (the month's highest when there is neither), leaving out the numbers free in the stock.
// An invoice issued elsewhere (another computer, a lost reply) lies in such a gap.
// `month`: the local numbers of the month (at least one); `otherLocal`: those of the code's other
// local invoices; `free`: the stock's ranges of the code (first, last).
std::vector<std::int64_t> NumbersOfMonth(const std::vector<std::int64_t>& month,
                                         const std::vector<std::int64_t>& otherLocal,
                                         const std::vector<std::pair<std::int64_t, std::int64_t>>& free);

// Compares a month's invoices of the logged-in user in the local store with the bureau's:
// every local invoice of the month asked by its printed NO. (getfpinfo), and every other NO. of
// the codes it used (NumbersOfMonth). With `fix` the local store takes the bureau's status, as a
// lookup does, and stores the bureau's invoices of the month it lacks, as the journal's
// settlement stores an invoice the bureau answered; the bureau is never changed.
class MonthReconciliation {
public:
    // `stock`: the user's blank numbers as downloaded at the login (ClientDSNSRJC).
    MonthReconciliation(AftercarePorts ports, const DataSet& stock) : p_(ports), stock_(stock) {}

    MonthComparison Compare(const std::string& month, bool fix);

private:
    struct Group;
    bool CompareLocal(const StoreRow& row, bool fix, MonthComparison& out);
    bool AskNumbers(const Group& group, const std::string& month, bool fix, MonthComparison& out);
    bool StoreFetched(const DataSet& main, const DataSet& detail);

    AftercarePorts p_;
    const DataSet& stock_;
};

} // namespace kvnt
