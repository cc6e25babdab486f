/*
 * Runs `kvnt reconcile`: opens an online session, has MonthReconciliation compare the month
 * (fixing the local store when --fix is given), writes the text report to stdout and, if asked,
 * the spreadsheet, then turns the comparison into the exit status.
 */
#include "cli/ReconcileCommand.h"

#include "aftercare/MonthReconciliation.h"
#include "cli/ReconcileReport.h"

#include <algorithm>
#include <iostream>

namespace kvnt::cli {

int RunReconcile(const ReconcileOptions& options, const std::string& executablePath)
{
    CliSession s(options.login, executablePath);
    if (const int failed = s.Open(); failed != Done)
        return failed;
    const MonthComparison comparison =
        MonthReconciliation({s.login, s.config, s.store, s.prompter, s.clock, s.log, s.client, s.ca},
                            s.session.ClientDSNSRJC)
            .Compare(options.month, options.fix);
    // The text report is written before any status is chosen, so even an incomplete comparison
    // shows how far it got.
    WriteReconcileText(std::cout, options.month, comparison);
    if (!options.xlsx.empty()) {
        try {
            WriteReconcileSheet(options.xlsx, comparison);
        } catch (const std::exception& e) {
            std::cerr << "kvnt: 对账结果未能写出：" << e.what() << std::endl;
            // A spreadsheet that cannot be written decides the status, ahead of an incomplete
            // comparison or remaining differences.
            return PdfNotWritten;
        }
    }
    if (!comparison.complete)
        return NotDone;
    // Only differences left unfixed count, so after --fix has fixed all of them the result is
    // Done.
    const bool remaining = std::any_of(comparison.differences.begin(), comparison.differences.end(),
                                       [](const InvoiceDifference& d) { return !d.fixed; });
    return remaining ? Differ : Done;
}

} // namespace kvnt::cli
