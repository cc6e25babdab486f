/*
 * Issues a batch file's invoices one at a time, checking the ledger before each so that a rerun on
 * the same file, or on an edited copy, sends nothing already issued. Before the transaction,
 * IssueOne tries in order: an issued entry, a Trying entry whose NO. is found stored or still
 * held, the same ID and content issued from another file, and a parsing problem. ReasonKeeper
 * answers every confirmation yes and keeps the last complaint, which becomes the reason of a
 * failed invoice. The Mappings table turns the transaction's result into the batch's result and
 * decides whether the run goes on.
 */
#include "invoicing/BatchIssuing.h"

#include "foundation/Clock.h"
#include "foundation/FaultPoint.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "invoicing/BatchLedger.h"
#include "invoicing/DraftCompletion.h"
#include "invoicing/Journal.h"

#include <utility>

namespace kvnt {

// Passes everything on and keeps the last complaint: the reason of an invoice that was not
// issued. The batch was confirmed as a whole, so every confirmation is answered yes.
class ReasonKeeper final : public Prompter {
public:
    // Holds its inner prompter by reference; BatchIssuing owns it for the run and passes it to
    // firstNumber and issue in place of the person's prompter.
    explicit ReasonKeeper(Prompter& inner) : inner_(inner) {}
    void ShowPlain(const std::string& text) override { inner_.ShowPlain(text); }
    void ShowInfo(const std::string& text) override { inner_.ShowInfo(text); }
    void ShowWarning(const std::string& text) override
    {
        Keep(text);
        inner_.ShowWarning(text);
    }
    void ShowError(const std::string& text) override
    {
        Keep(text);
        inner_.ShowError(text);
    }
    void ShowSystemWarning(const std::string& text) override
    {
        Keep(text);
        inner_.ShowSystemWarning(text);
    }
    // No question reaches the person during a run, so a transaction never waits on a click.
    bool AskConfirm(const std::string&) override { return true; }
    std::string AskInput(const std::string& prompt) override { return inner_.AskInput(prompt); }
    void InfoLine(const std::string& text) override
    {
        // A line starting with ■ is kept without what follows its last " --"; with no such marker,
        // substr keeps the whole line.
        if (text.rfind("■", 0) == 0)
            Keep(text.substr(0, text.rfind(" --")));  // a failure line, without its time
        inner_.InfoLine(text);
    }

    // Returns the kept complaint and clears it, so a reason is read at most once.
    std::string Take() { return std::exchange(last_, std::string()); }

private:
    // Only the latest warning, error or failure line survives; earlier ones of the same invoice
    // are overwritten.
    void Keep(const std::string& text) { last_ = Trim(text); }
    Prompter& inner_;
    std::string last_;
};

namespace {

using Result = BatchOutcome::Result;

// Where the transaction ended, for the batch.
struct Mapping {
    IssueResult issue;
    Result batch;
    bool goOn;
};
// KeyRefused counts as issued, since the bureau issued it, yet stops the run; every result that
// leaves the outcome unsure or unstored also stops it.
constexpr Mapping Mappings[] = {
    {IssueResult::Issued, Result::Issued, true},         {IssueResult::KeyRefused, Result::Issued, false},
    {IssueResult::Invalid, Result::Refused, true},       {IssueResult::Refused, Result::Refused, true},
    {IssueResult::NotSent, Result::Failed, false},       {IssueResult::NoReply, Result::Failed, false},
    {IssueResult::Unknown, Result::Unknown, false},      {IssueResult::Held, Result::Unknown, false},
    {IssueResult::StoreFailed, Result::NotStored, false}, {IssueResult::Blocked, Result::NotStored, false},
};

const Mapping& MappingOf(IssueResult result)
{
    for (const Mapping& m : Mappings)
        if (m.issue == result)
            return m;
    // A result not in the table is treated as Refused with the run going on.
    return Mappings[2];
}

} // namespace

BatchIssuing::BatchIssuing(const BatchPorts& ports, const BatchFile& file)
    : reasons_(std::make_unique<ReasonKeeper>(ports.prompter)), p_(ports), file_(file)
{
}

BatchIssuing::~BatchIssuing() = default;

std::vector<BatchOutcome> BatchIssuing::Run(const Settled& settled, const std::function<bool()>& stop)
{
    // Loads this file's entries once; IssueOne updates them in place as it writes.
    BatchLedger ledger(p_.store, file_.digest);
    // Each slot starts as NotReached, so invoices after a break or stop keep that result.
    std::vector<BatchOutcome> outcomes(file_.invoices.size());
    for (std::size_t i = 0; i < file_.invoices.size(); ++i) {
        if (stop && stop())
            break;
        const BatchInvoice& invoice = file_.invoices[i];
        BatchOutcome& out = outcomes[i];
        bool goOn = true;
        // Clears any complaint left over from the previous invoice before this one starts.
        reasons_->Take();
        out = IssueOne(ledger, invoice, goOn);
        // A failed invoice that got no reason from IssueOne takes the transaction's last complaint
        // instead.
        if (out.reason.empty() && out.result != Result::Issued && out.result != Result::IssuedBefore)
            out.reason = reasons_->Take();
        if (settled)
            settled(invoice, out);
        if (!goOn)
            break;
    }
    return outcomes;
}

BatchOutcome BatchIssuing::IssueOne(BatchLedger& ledger, const BatchInvoice& invoice, bool& goOn)
{
    const std::string now = DateTimeText(p_.clock.Now());
    BatchOutcome out;
    if (const BatchLedger::Entry* entry = ledger.Find(invoice.id)) {
        if (entry->state == BatchLedger::State::Issued)
            return StoredOutcome(entry->kpjlLsh, Result::IssuedBefore);
        if (entry->state == BatchLedger::State::Trying && FoundFromEarlierRun(*entry, invoice, out)) {
            if (out.result == Result::Issued)
                ledger.Issued(invoice.id, invoice.content, out.kpjlLsh, now);
            // Found stored goes on; still held (Unknown) stops the run, since the bureau has not
            // yet been asked.
            goOn = out.result == Result::Issued;
            return out;
        }
    }
    // The same invoice in an edited copy of a file issued before: issued already.
    if (const std::string earlier = ledger.IssuedFromAnotherFile(invoice.id, invoice.content); !earlier.empty()) {
        // Recorded under this file too, so the next run on this file finds it as IssuedBefore
        // without asking the other file.
        ledger.Issued(invoice.id, invoice.content, earlier, now);
        out = StoredOutcome(earlier, Result::IssuedBefore);
        out.reason = "同一ID、同样内容的发票已由另一个批量开票文件开具";
        return out;
    }
    if (!invoice.problem.empty()) {
        // Written as Refused so that the ledger shows why; a later run checks the problem again.
        ledger.Refused(invoice.id, invoice.problem, now);
        out.result = Result::Refused;
        out.reason = invoice.problem;
        return out;
    }
    InvoiceDraft draft = invoice.draft;
    // The lambda runs only if CompleteDraft asks for a NO., e.g. for a draft that names none.
    CompleteDraft(draft, p_.store, [&] { return p_.firstNumber(draft.FPZL_DM, *reasons_); });
    // The NO. is committed before sending, so a crash from here on leaves it for
    // FoundFromEarlierRun to look up.
    ledger.Trying(invoice.id, invoice.content, draft.FPZL_DM, Trim(draft.YS_FP_DM), Trim(draft.YS_FP_HM), now);
    FaultPoint("batch-trying");
    const IssueOutcome issued = p_.issue(draft, *reasons_);
    FaultPoint("batch-settled");
    const Mapping& mapping = MappingOf(issued.result);
    goOn = mapping.goOn;
    if (mapping.batch == Result::Issued) {
        // The record serial of the stored invoice lets later runs, and edited copies, find it.
        ledger.Issued(invoice.id, invoice.content, issued.issued.KPJL_LSH, now);
        out = StoredOutcome(issued.issued.KPJL_LSH, Result::Issued);
        return out;
    }
    out.result = mapping.batch;
    out.YS_FP_DM = Trim(draft.YS_FP_DM);
    out.YS_FP_HM = Trim(draft.YS_FP_HM);
    out.reason = issued.reply;
    // A refusal is final for this run; what is unknown or unstored keeps its NO. for the next run.
    if (mapping.batch == Result::Refused || mapping.batch == Result::Failed)
        ledger.Refused(invoice.id, out.reason, now);
    return out;
}

// An earlier run recorded the NO. and ended before it knew the outcome. The session's start has
// settled the journal since: the invoice is stored under that NO., or the NO. is still held (the
// bureau could not be asked), or it was never issued and the invoice goes out again.
bool BatchIssuing::FoundFromEarlierRun(const BatchLedger::Entry& entry, const BatchInvoice& invoice,
                                       BatchOutcome& out)
{
    // Matches on kind, code, number, taxpayer and payer name, so a NO. reused for another payer is
    // not taken for this invoice.
    const std::vector<StoreRow> stored =
        p_.store.Query("SELECT 开票记录流水号 FROM 网络发票开票记录主表 WHERE 发票种类代码=:kind AND 印刷发票代码=:code"
                       " AND 印刷发票号码=:no AND 纳税人流水号=:nsr AND 付款方名称=:payer",
                       {{":kind", entry.kind}, {":code", entry.code}, {":no", entry.number},
                        {":nsr", p_.login.NSRLSH}, {":payer", invoice.draft.FKF_MC}});
    if (!stored.empty()) {
        out = StoredOutcome(stored.front().Text("开票记录流水号"), Result::Issued);
        return true;
    }
    // The journal still holds the NO.: issuing it again could give a second invoice.
    if (Journal(p_.store).Holding(entry.kind, entry.code, entry.number)) {
        out.result = Result::Unknown;
        out.YS_FP_DM = entry.code;
        out.YS_FP_HM = entry.number;
        out.reason = "NO.码" + entry.code + entry.number + "上次开票的结果尚未与服务器核对";
        return true;
    }
    // Neither stored nor held, so the caller issues the invoice again.
    return false;
}

// With no stored row for the serial, the outcome carries only the result and serial, with empty
// numbers and a zero total.
BatchOutcome BatchIssuing::StoredOutcome(const std::string& kpjlLsh, Result result)
{
    BatchOutcome out;
    out.result = result;
    out.kpjlLsh = kpjlLsh;
    const std::vector<StoreRow> rows =
        p_.store.Query("SELECT 印刷发票代码, 印刷发票号码, 机打发票代码, 机打发票号码, 金额小写 FROM 网络发票开票记录主表"
                       " WHERE 开票记录流水号=:lsh",
                       {{":lsh", kpjlLsh}});
    if (rows.empty())
        return out;
    const StoreRow& row = rows.front();
    out.YS_FP_DM = row.Text("印刷发票代码");
    out.YS_FP_HM = row.Text("印刷发票号码");
    out.JD_FP_DM = row.Text("机打发票代码");
    out.JD_FP_HM = row.Text("机打发票号码");
    // The stored amount is in yuan; the outcome carries fen.
    out.total = FenOfYuan(row.Number("金额小写"));
    return out;
}

} // namespace kvnt
