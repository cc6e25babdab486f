#pragma once
#include "foundation/DataSet.h"
#include "stock/SubUserAmounts.h"
#include "stock/SubUserStock.h"

#include <string>

namespace kvnt {

class SubUserLink;

// The main user's sub-user window without its widgets: what it downloads when it opens, the
// distributions made in memory by its two dialogs, the submissions and the closing rule.
class SubUserSetup {
public:
    SubUserSetup(SubUserLink& link, std::string nsrlsh, const RangeReport& report);

    // Taxpayer limits, sub-user amounts, sub-user stock and the sub-user list, in this order; a
    // failed download leaves its table empty and the next one is still tried. Then the deletion list.
    void Open();

    // A row whose holder's invoicing is switched on can be neither source nor target.
    static bool Locked(const DataSet& rows, std::size_t row);

    // The dialogs' "确定" after their checks passed.
    bool MoveStock(const StockMoveDraft& draft);
    bool MoveAmounts(const AmountDivisionDraft& draft);

    // "确定提交" on the stock page: once per window. A submission that was not accepted shows the
    // stock as the bureau holds it again.
    void SubmitStock();
    // "确定提交" on the amount page, after the checks against the taxpayer's limits.
    void SubmitAmounts();

    // Closing the window: true when something was submitted and the program ends (the user has
    // been told so).
    bool EndsProgramOnClose();

    DataSet NsrjeinfoDataSet;    // taxpayer limits
    DataSet NsrfhjeinfoDataSet;  // sub-user amounts
    DataSet NsrfhjcinfoDataSet;  // sub-user stock
    DataSet subDataset;          // sub-user list
    std::string deletionList;
    bool stockSubmitted = false;
    bool anySubmitted = false;

private:
    SubUserLink& link_;
    std::string nsrlsh_;
    RangeReport report_;
};

} // namespace kvnt
