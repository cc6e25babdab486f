/*
 * Implements the void, red-letter and lookup commands on top of a CliSession, each opening the
 * session first and returning a command exit. RunVoid and RunRed both go through Process. Process
 * reads the user's stored invoice by its record serial, fetches the bureau's record of the same
 * invoice with InvoiceLookup, and lets returnYORN stop the request. It then builds a
 * ReceiptProcessing over the fetched datasets, runs LoadReceiptinfo, Show and Confirm in that
 * order, and maps the outcome to an exit. RunLookup asks the bureau directly, trying each issuable
 * invoice kind in turn.
 */
#include "cli/AftercareCommands.h"

#include "aftercare/InvoiceLookup.h"
#include "aftercare/ReceiptProcessing.h"
#include "cli/InvoiceJson.h"
#include "foundation/DataSet.h"
#include "values/InvoiceKind.h"
#include "printing/InvoicePrinter.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/IssuingTransaction.h"

#include <iostream>

namespace kvnt::cli {
namespace {

AftercarePorts PortsOf(CliSession& s)
{
    return {s.login, s.config, s.store, s.prompter, s.clock, s.log, s.client, s.ca};
}

// Any processing result other than the three named here counts as NotDone.
int ExitOf(ProcessingResult result)
{
    switch (result) {
    case ProcessingResult::Done:
        return Done;
    case ProcessingResult::Unstored:
        return NotStored;
    case ProcessingResult::Unknown:
        return OutcomeUnknown;
    default:
        return NotDone;
    }
}

// The stored invoice of this user with the record serial, as a one-row main dataset.
bool LocalInvoice(CliSession& s, const std::string& kpjlLsh, DataSet& main)
{
    // The taxpayer serial and sub-user number of the login are part of the filter, so a record
    // serial belonging to another user finds nothing.
    const auto rows = s.store.Query("SELECT * FROM 网络发票开票记录主表 WHERE 开票记录流水号=:A AND 纳税人流水号=:B AND "
                                    "分用户号=:C",
                                    {{":A", kpjlLsh}, {":B", s.login.NSRLSH}, {":C", s.login.FYHH}});
    if (rows.empty()) {
        std::cerr << "kvnt: 本地没有开票记录流水号为" << kpjlLsh << "的发票" << std::endl;
        return false;
    }
    main.Define(MainDataSetColumns());
    // Only the first matching row is used; the dataset gets the main columns before it.
    AppendRecord(main, RecordFromStoreRow(rows.front()));
    return true;
}

// Void or red-letter invoice of the stored invoice, as the lookup and the processing window do it.
struct Processed {
    int exit = NotDone;
    std::unique_ptr<ReceiptProcessing> processing;
    ProcessingOutcome outcome;
};

Processed Process(CliSession& s, ProcessingMode mode, const std::string& kpjlLsh, const std::string& reason,
                  InvoicePrinter& printer)
{
    Processed done;
    DataSet local;
    if (!LocalInvoice(s, kpjlLsh, local))
        return done;
    const InvoiceRecord stored = RecordFromRow(local, 0);
    InvoiceLookup lookup(PortsOf(s));
    DataSet main, detail;
    // Holds makes sure the loaded row is the same kind, code and number as the stored one, so a
    // load that brings back some other invoice also fails.
    if (lookup.getReceiptinfo(stored.FPZL_DM, stored.JD_FP_DM, "1", stored.JD_FP_HM, main, detail) !=
            FetchResult::Loaded ||
        !InvoiceLookup::Holds(main, stored.FPZL_DM, stored.JD_FP_DM, stored.JD_FP_HM)) {
        std::cerr << "kvnt: ★加载发票信息失败，请确认您提供的信息是否正确！" << std::endl;
        return done;
    }
    // A true answer ends the request here, with the exit still NotDone.
    if (lookup.returnYORN(mode, main))
        return done;
    // The readiness check captures the session by reference, so the processing kept in the result
    // must not outlive `s`; both callers drop it before their session goes.
    done.processing = std::make_unique<ReceiptProcessing>(ProcessingPorts{PortsOf(s), s.session, printer, s.Keys(), [&s] { return s.key->ensureReady(); }}, mode,
                                                          stored.FPZL_DM, main, detail, stored.JD_FP_DM,
                                                          stored.JD_FP_HM);
    // The fetched record must be loaded into the window before Show; Confirm uses the parts Show
    // reports and the stored invoice's drawer.
    done.processing->LoadReceiptinfo();
    try {
        const ShowState state = done.processing->Show();
        done.outcome = done.processing->Confirm(reason, {state.partOne, state.partTwo, stored.KPR});
    } catch (const std::exception& e) {
        // What reached the bureau is in the journal: the next run settles it.
        std::cerr << "kvnt: " << e.what() << std::endl;
        // Any exception after the bureau may have been reached gives OutcomeUnknown rather than
        // NotDone.
        done.exit = OutcomeUnknown;
        return done;
    }
    done.exit = ExitOf(done.outcome.result);
    return done;
}

} // namespace

int RunVoid(const VoidOptions& options, const std::string& executablePath)
{
    CliSession s(options.login, executablePath);
    if (const int failed = s.Open(); failed != Done)
        return failed;
    NotPrintingInvoicePrinter printer;
    const Processed done = Process(s, ProcessingMode::Void, options.kpjlLsh, options.reason, printer);
    if (done.exit != Done)
        return done.exit;
    DataSet voided;
    // The stored row is read again after the void, so the JSON shows the invoice as it is now
    // stored; its detail is left empty.
    LocalInvoice(s, options.kpjlLsh, voided);
    std::cout << InvoiceJson(voided, 0, DataSet()) << std::endl;
    return Done;
}

int RunRed(const RedOptions& options, const std::string& executablePath)
{
    CliSession s(options.login, executablePath);
    if (const int failed = s.Open(); failed != Done)
        return failed;
    NotPrintingInvoicePrinter printer;
    const Processed done = Process(s, ProcessingMode::RedLetter, options.kpjlLsh, "", printer);
    if (done.exit != Done)
        return done.exit;
    // The red-letter invoice comes from the window's own datasets; the exit is then whatever
    // printing the new record serial into the PDF gives.
    std::cout << InvoiceJson(done.processing->Main(), 0, done.processing->Detail()) << std::endl;
    return s.Print(done.outcome.kpjlLsh, options.pdfFile);
}

int RunLookup(const LookupOptions& options, const std::string& executablePath)
{
    CliSession s(options.login, executablePath);
    if (const int failed = s.Open(); failed != Done)
        return failed;
    InvoiceLookup lookup(PortsOf(s));
    // The first issuable kind whose fetch brings a row wins. A fetch that does not load ends the
    // lookup with NotDone at once, without trying the kinds after it.
    for (const InvoiceKind& kind : InvoiceKinds()) {
        if (!kind.Issuable())
            continue;
        DataSet main, detail;
        if (lookup.getReceiptinfo(std::string(kind.code), options.code, "1", options.number, main, detail) !=
            FetchResult::Loaded)
            return NotDone;
        if (main.RowCount() > 0) {
            std::cout << InvoiceJson(main, 0, detail) << std::endl;
            return Done;
        }
    }
    std::cerr << "kvnt: ★无此发票，请确认你输入的信息是否正确！" << std::endl;
    return NotDone;
}

} // namespace kvnt::cli
