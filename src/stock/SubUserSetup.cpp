/*
 * Holds the four tables of the sub-user window and carries them through opening, in-memory
 * distribution and submission. Open fills the tables through SubUserLink and takes the deletion
 * list from the freshly downloaded stock. The move methods hand the tables to the SubUserStock and
 * SubUserAmounts functions. Each submission calls PrepareClient first. Two flags record what was
 * sent: stockSubmitted blocks a second stock submission, and anySubmitted makes closing the window
 * end the program.
 */
#include "stock/SubUserSetup.h"

#include "foundation/Prompter.h"
#include "server/RequestBuilder.h"
#include "stock/SubUserLink.h"

namespace kvnt {

SubUserSetup::SubUserSetup(SubUserLink& link, std::string nsrlsh, const RangeReport& report)
    : link_(link), nsrlsh_(std::move(nsrlsh)), report_(report)
{
}

void SubUserSetup::Open()
{
    link_.PrepareClient();
    link_.Download("getfpspkinfo", NsrjeinfoDataSet, QueryParam("getinfo", "true"));
    link_.Download("getsubuserinfo", NsrfhjeinfoDataSet);
    link_.Download("getallsubuserjc", NsrfhjcinfoDataSet);
    link_.Download("getsubuser", subDataset);
    // Taken before any move, so the list names the NSRJC_LSH of the rows the bureau held when the
    // window opened, not rows added by moves.
    deletionList = DeletionList(NsrfhjcinfoDataSet);
}

bool SubUserSetup::Locked(const DataSet& rows, std::size_t row)
{
    return row < rows.RowCount() && rows.Text(row, "SQFP_BJ") == "1";
}

bool SubUserSetup::MoveStock(const StockMoveDraft& draft)
{
    return kvnt::MoveStock(NsrfhjcinfoDataSet, draft, nsrlsh_, report_);
}

bool SubUserSetup::MoveAmounts(const AmountDivisionDraft& draft)
{
    const DataSet& rows = NsrfhjeinfoDataSet;
    // The source row supplies the kind and the FYHH. A part that DivisionPart yields no value for
    // counts as 0.
    return kvnt::MoveAmounts(NsrfhjeinfoDataSet, rows.Text(draft.sourceRow, "FPZL_DM"),
                             rows.Text(draft.sourceRow, "FYHH"), draft.target, DivisionPart(draft.monthly).value_or(0),
                             DivisionPart(draft.increase).value_or(0));
}

void SubUserSetup::SubmitStock()
{
    if (stockSubmitted) {
        report_.prompter.ShowWarning("您分配的结存信息已经提交，不能重复提交！");
        return;
    }
    RemoveDuplicateRanges(NsrfhjcinfoDataSet, report_);
    link_.PrepareClient();
    const Delivery delivery = link_.SubmitStock(NsrfhjcinfoDataSet, deletionList);
    // Set whatever the outcome, so a refused or failed submission also blocks a second one in this
    // window and still makes closing end the program.
    stockSubmitted = true;
    anySubmitted = true;
    // Nothing moved then: the window must not go on showing a distribution the bureau does not hold.
    if (delivery != Delivery::Accepted)
        link_.Download("getallsubuserjc", NsrfhjcinfoDataSet);
}

void SubUserSetup::SubmitAmounts()
{
    const std::string refusal = CheckAllocation(NsrjeinfoDataSet, NsrfhjeinfoDataSet);
    if (!refusal.empty()) {
        report_.prompter.ShowWarning(refusal);
        return;
    }
    link_.PrepareClient();
    // The Delivery result is not looked at here, and anySubmitted is set even when the server
    // refused.
    link_.SubmitAmounts(NsrfhjeinfoDataSet);
    anySubmitted = true;
}

bool SubUserSetup::EndsProgramOnClose()
{
    if (!anySubmitted)
        return false;
    report_.prompter.ShowInfo("您分配了分户信息，系统将自动退出。!");
    return true;
}

} // namespace kvnt
