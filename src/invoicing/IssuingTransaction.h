#pragma once
#include "foundation/DataSet.h"
#include "invoicing/DraftFocus.h"
#include "invoicing/InvoiceDraft.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/Stock.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvnt {

class AppConfig;
class CaFunctions;
class Clock;
class ErrorLog;
class HttpClient;
class InvoicePrinter;
class InvoiceSession;
class LocalStore;
class Prompter;
struct InvoiceKind;
struct LoginContext;

enum class IssueResult {
    Invalid,      // a check failed (its warning shown) or the confirmation was cancelled; nothing sent
    Blocked,      // a reply kept beside the database waits for a start to store it; nothing sent
    Held,         // the NO. waits for the outcome of an earlier exchange on it; nothing sent
    NotSent,      // the request, packet or journal entry could not be made (the reason shown), or no key
    NoReply,      // no usable reply, and nothing reached the bureau or it holds nothing on the NO.
    Refused,      // the server's "■" refusal
    Unknown,      // no usable reply, and the bureau could not be asked: the NO. is held
    StoreFailed,  // issued on the server (journalled or kept beside the database), not stored locally
    KeyRefused,   // stored; the key refused the record and is deactivated
    Issued,       // stored; stock and limit updated
};

struct IssueOutcome {
    IssueResult result = IssueResult::Invalid;
    DraftField focus = DraftField::None;
    int line = -1;             // 0-based line of a line field
    bool sent = false;         // the request went out: the issue button stays disabled
    std::string joinedNumber;  // part one + part two once the NO. passed its check
    std::string reply;         // the server's text for Refused
    InvoiceRecord issued;      // Issued, KeyRefused: the stored record, for ShowIssuedInvoice
    std::vector<InvoiceDetailLine> lines;
    bool printed = false;
};

// The screen's part of an issue, between storing and printing: the codes and the 2-D code shown.
using ShowIssuedFn = std::function<void(const IssueOutcome&)>;

// What the page shows after an issue (ShowIssuedInvoice).
struct IssuedView {
    std::vector<std::string> advert;  // "企  业  文  化": the advert line split at "<br>"
    std::string codeLabel;            // "发票代码" + JD_FP_DM
    std::string numberLabel;          // "发票号码" + JD_FP_HM
    std::vector<std::string> codes;   // "密  码  区": FWM (six lines of 36 when long), then CXM
};
IssuedView ShowIssuedInvoice(const InvoiceRecord& record, const std::string& advert);

// NO. part one, part two, payer id, NSRLSH, the total as the page shows it, the ServerDate
// (JZ_RQ), the drawer and SWJG_DM, each followed by "|". The bureau rebuilds it to check the
// signature.
std::string SignSource(const InvoiceRecord& record);
// The online record written to the tax key: kind~~part one~~part two~~fen~~yyyymmdd~~1@@, the
// date the ServerDate the invoice was sent on (JZ_RQ).
std::string KeyRecordText(const InvoiceRecord& record);
// The record written to the tax key for a red-letter invoice:
// kind~~part one~~part two~~fen (negative)~~KP_RQ without "-"~~2@@.
std::string RedLetterKeyRecordText(const InvoiceRecord& record);

// The record of a draft as the page and the login fill it, without what the bureau or the key
// gives (serial, machine-printed codes, issue date).
InvoiceRecord DraftRecord(const InvoiceDraft& draft, const LoginContext& login, const std::string& advert);
// The lines of the draft's checked page lines, without their serial numbers.
std::vector<InvoiceDetailLine> DetailLinesOf(const InvoiceDraft& draft);

// The checks of an offline issue, in the kind's offline order, with their warnings and the
// confirmation: the NO. is only joined (part two padded to eight digits), the total is checked
// against the key's approval. Result Issued when valid, else Invalid with the field to focus.
IssueOutcome ValidateOfflineDraft(const InvoiceDraft& draft, const OfflineKindLimits& limits, Prompter& prompter);

// The tax key's part in online issuing. Without a key device every answer is "not available".
class OnlineKeyRecorder {
public:
    virtual ~OnlineKeyRecorder() = default;
    virtual bool Available() = 0;
    virtual bool WriteOnlineRecord(const std::string& text) = 0;  // true when written
    virtual void Deactivate() = 0;                                // key item "6" := "0"
};
class NoKeyRecorder final : public OnlineKeyRecorder {
public:
    bool Available() override { return false; }
    bool WriteOnlineRecord(const std::string&) override { return false; }
    void Deactivate() override {}
};

// StoreIssuedInvoice: every reply main row into 网络发票开票记录主表 and every detail row into
// the kind's table, with the journal entry (when given) marked stored, in one transaction.
// A main row already stored is not written again. Throws StoreError and the like; nothing is
// then written.
struct StoredInvoice {
    std::string kpjlLsh;  // of the last main row
    std::string fwm;      // of the last main row: the content of the 2-D code
    int written = 0;      // main rows written now (0: all were stored before)
};
StoredInvoice StoreIssuedInvoice(LocalStore& store, const InvoiceKind& kind, const DataSet& main,
                                 const DataSet& detail, std::optional<std::int64_t> journalId);

struct Settlement;
class Reconciliation;

// Everything a transaction reaches out to.
struct IssuingPorts {
    LoginContext& login;
    const AppConfig& config;
    LocalStore& store;
    InvoiceSession& session;
    Prompter& prompter;
    const Clock& clock;
    const ErrorLog& log;
    HttpClient& client;
    CaFunctions& ca;
    InvoicePrinter& printer;
    OnlineKeyRecorder& keys;
};

// The online issuing transaction of every kind, driven by the kind's rules.
class IssuingTransaction {
public:
    explicit IssuingTransaction(IssuingPorts ports) : p_(ports) {}

    // Runs the transaction of the draft's kind with the kind's limits on screen; `show` (a
    // screen's) shows the stored invoice before it is printed. Crash points (KVNT_FAULT):
    // before-send after the journal entry was opened, reply-unjournalled when the reply is here
    // and nothing of it written, reply-uncommitted (Journal::Settle); those of KeyRecordsDue once
    // it is stored.
    IssueOutcome Issue(const InvoiceDraft& draft, KindLimitState& limits, const ShowIssuedFn& show = {});

    // The checks alone, in the kind's order, with their warnings and the confirmation.
    IssueOutcome Validate(const InvoiceDraft& draft, const KindLimitState& limits);

    // The outgoing record and lines with the server's placeholders.
    InvoiceRecord OutgoingRecord(const InvoiceDraft& draft, const KindLimitState& limits) const;
    std::vector<InvoiceDetailLine> OutgoingLines(const InvoiceDraft& draft) const;

private:
    IssueOutcome Exchange(const InvoiceKind& kind, const InvoiceRecord& record,
                          const std::vector<InvoiceDetailLine>& lines, KindLimitState& limits,
                          const ShowIssuedFn& show);
    IssueOutcome Settled(const InvoiceKind& kind, const Settlement& settled, KindLimitState& limits,
                         const ShowIssuedFn& show);
    bool NumberHeld(const InvoiceKind& kind, const InvoiceDraft& draft, KindLimitState& limits);
    void TakeFromSession(const InvoiceRecord& issued, KindLimitState& limits);
    Reconciliation Reconcile() const;
    std::string BuildPacket(const InvoiceKind& kind, const InvoiceRecord& record,
                            const std::vector<InvoiceDetailLine>& lines);
    void Line(const std::string& text) const;
    void Fault(const InvoiceKind& kind, const std::string& what) const;

    IssuingPorts p_;
};

// The NO. a page shows next, split into its parts, and the kind that goes with it.
struct PageNumber {
    std::string kind;
    std::string partOne, partTwo;
};
// "清除输入": the general page keeps its NO., the others start again at the first free one.
PageNumber NumberAfterClear(const InvoiceSession& session, const std::string& kind, const std::string& partOne,
                            const std::string& partTwo, Prompter& prompter);
// "继续开票": the NO. after the current one; an insurance kind without numbers left switches to
// its other part and continues there.
PageNumber NumberAfterContinue(const InvoiceSession& session, const std::string& kind, const std::string& partOne,
                               const std::string& partTwo, Prompter& prompter);

} // namespace kvnt
