/*
 * Runs the two after-care requests to the bureau, voiding an invoice and issuing a red-letter
 * invoice, each around one journal entry. Void and RedLetter both build the URL first and open the
 * journal entry before anything is sent. They settle that entry from the reply: a refusal marks it
 * not issued, an accepted reply is stored locally, and a missing reply leaves it open for later
 * reconciliation. RedLetter first settles any earlier open exchange on the same printed NO.
 * Pending asks the journal whether a void of a given invoice is still open.
 */
#include "aftercare/AftercareExchange.h"

#include "aftercare/BureauCall.h"
#include "ca/CaFunctions.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/FaultPoint.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/InvoiceStatus.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/Journal.h"
#include "invoicing/KeyRecordsDue.h"
#include "invoicing/Reconciliation.h"
#include "server/DataPacket.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"

namespace kvnt {
namespace {

constexpr const char* ErrorTag = "发票处理";
constexpr const char* RedLetterMainTable = "T_KVNT_KPJLZB";
constexpr const char* JournalUnwritableText = "本地数据库无法写入，请求未发送：";
constexpr const char* VoidStoreFailedText = "★作废失败！  --";
constexpr const char* DeclarationHostText = "■找不到网络申报的服务器主机，请确认网络畅通及访问方式正确！ --";

// Keys the red-letter entry by the original printed code and number (YS_FP_DM, YS_FP_HM), so that
// Holding, asked with the same pair in RedLetter, finds it again.
Journal::Request RedLetterRequestOf(const InvoiceRecord& record)
{
    return {RedLetterCommand().command, record.FPZL_DM, record.YS_FP_DM, record.YS_FP_HM, record.NSRLSH, record.JEXX};
}

} // namespace

void AftercareExchange::Line(const std::string& text) const
{
    p_.aftercare.prompter.InfoLine(Timed(text, p_.aftercare.clock));
}

// Only the open void entries of the logged-in taxpayer are scanned. A match needs kind, machine
// code and machine number all equal; open red-letter entries are not looked at.
bool AftercareExchange::Pending(const std::string& kind, const std::string& machineCode,
                                const std::string& machineNumber)
{
    for (const Journal::Entry& entry : Journal(p_.aftercare.store).Unsettled(VoidCommand, p_.aftercare.login.NSRLSH))
        if (entry.request.kind == kind && entry.request.code == machineCode && entry.request.number == machineNumber)
            return true;
    return false;
}

ProcessingResult AftercareExchange::Void(const VoidRequest& r)
{
    AftercarePorts& a = p_.aftercare;
    const BureauCall call(a, VoidCommand, BureauCall::Shape::Full);
    const std::string url =
        call.Url({{"FPZL_DM", r.kind}, {"DZFP_DM", r.machineCode}, {"DZFP_HM", r.machineNumber}, {"ZFYY", r.reason}});
    // An empty URL means the builder refused and already showed why. Nothing has been journalled
    // yet, so returning Invalid leaves no trace.
    if (url.empty())
        return ProcessingResult::Invalid;
    const Journal::Request request{VoidCommand, r.kind, r.machineCode, r.machineNumber, a.login.NSRLSH, 0, r.reason};
    // The id stays 0 until Begin assigns one, and the state starts as Sent.
    Journal::Entry entry{0, request, {}, DateTimeText(a.clock.Now()), Journal::State::Sent};
    // The entry must exist before the request leaves. If the journal cannot be written, the
    // request is never sent, so the bureau cannot void anything the store does not know about.
    try {
        entry.id = Journal(a.store).Begin(request, entry.time);
    } catch (const std::exception& e) {
        a.prompter.ShowWarning(JournalUnwritableText + std::string(e.what()));
        a.log.Write(ErrorTag, e.what());
        return ProcessingResult::NotDone;
    }
    FaultPoint("before-send");
    Line("正在申请下载信息，请稍候...  --");
    // Whatever is not answered stays in the journal as sent; the bureau is asked at the next start
    // or lookup whether it voided the invoice.
    const BureauCall::Result result = call.Get(url);
    FaultPoint("reply-unjournalled");
    // With no reply the entry stays Sent and the outcome is Unknown. failureLogged chooses the
    // error-log path over the proxy-note report.
    if (!result.Replied()) {
        if (r.failureLogged) {
            Line(reply::ConnectionFailure);
            a.log.Write(ErrorTag, result.error);
        } else {
            call.ReportFailure(result, DeclarationHostText);
        }
        return ProcessingResult::Unknown;
    }
    // An empty body is treated like no answer: the entry is left Sent for later settlement.
    if (result.raw.empty()) {
        Line("★操作失败，无返回信息！  --");
        return ProcessingResult::Unknown;
    }
    // On a refusal, the decoded reply is shown both as a warning and as an info line. Marking the
    // entry NotIssued settles it with no local change.
    if (!AcceptsVoid(result.raw)) {
        const std::string text = ReplyText(result.raw);
        a.prompter.ShowWarning(text);
        Line(text);
        Journal(a.store).Mark(entry.id, Journal::State::NotIssued);
        return ProcessingResult::NotDone;
    }
    // The bureau voided the invoice whatever the local store does next: its answer is shown either way.
    a.prompter.InfoLine(ReplyText(result.raw));
    // The settle time replaces the send time that the entry was opened with.
    entry.time = DateTimeText(a.clock.Now());
    try {
        // StoreVoid is the local change that Settle runs. If it or the journal write throws, the
        // catch below still tries to keep the reply.
        Journal(a.store).Settle(entry.id, result.raw, entry.time, [&] { StoreVoid(a.store, entry); });
    } catch (const std::exception& e) {
        Line(VoidStoreFailedText);
        a.log.Write(ErrorTag, e.what());
        // The reply alone lets the next start void the local copy without asking the bureau.
        try {
            Journal(a.store).Receive(entry.id, result.raw, entry.time);
        } catch (const std::exception& again) {
            a.log.Write(ErrorTag, again.what());
        }
        // Unstored means the bureau voided the invoice, but the local copy is not yet marked
        // voided.
        return ProcessingResult::Unstored;
    }
    return ProcessingResult::Done;
}

RedLetterResult AftercareExchange::RedLetter(const RedLetterRequest& r)
{
    AftercarePorts& a = p_.aftercare;
    RedLetterResult out;
    const InvoiceKind& kind = *FindKind(r.kind);
    // Row 0 of the main table supplies the printed code and number used to find and open journal
    // entries.
    const InvoiceRecord record = RecordFromRow(r.main, 0);
    const ReconciliationPorts& ports = a;
    // A NO. whose last exchange is not settled is settled first; then it may be taken already.
    if (const auto held = Journal(a.store).Holding(r.kind, record.YS_FP_DM, record.YS_FP_HM)) {
        const JournalledCommand* command = FindJournalledCommand(held->request.command);
        // If the held entry names a command that is not found, reconciliation falls back to the
        // save-invoice command.
        const Settlement settled = Reconciliation(ports, command ? *command : SaveInvoiceCommand()).Settle(*held);
        // Every verdict other than NotIssued, Unknown included, means the NO. may already be used.
        // It is consumed from the session's stock and nothing is sent.
        if (settled.verdict != Settlement::Verdict::NotIssued) {
            p_.session.ConsumeNumber(r.kind, record.YS_FP_DM, record.YS_FP_HM);
            a.prompter.ShowWarning(NumberNotInStockText);
            return out;
        }
    }
    // UserType::Save makes the URL carry the login's save user type instead of the URL user type.
    const BureauCall call(a, RedLetterCommand().command, BureauCall::Shape::Full, BureauCall::UserType::Save);
    const std::string url = call.Url({{"strFPDM", r.kind}});
    if (url.empty())
        return out;
    std::optional<PacketSignature> ca;
    // With CA enabled, the packet carries the sign source together with its CA signature and
    // issuer.
    if (a.login.CaEnabled)
        ca = PacketSignature{r.signSource, a.ca.CaSign(r.signSource), a.ca.CaIssuer()};
    const std::string packet = WriteTwoTablePacket(r.main, r.detail, RedLetterMainTable,
                                                   std::string(kind.packetDetailTable), "insert", "insert", ca,
                                                   a.prompter);
    // An empty packet means it could not be written; no journal entry exists yet, so returning
    // leaves nothing open.
    if (packet.empty())
        return out;
    const Journal::Request request = RedLetterRequestOf(record);
    const std::string sentAt = DateTimeText(a.clock.Now());
    std::int64_t entry = 0;
    try {
        // Beyond the request and send time, the entry also records KeyHolderFor's value for this
        // kind.
        entry = Journal(a.store).Begin(request, sentAt, KeyHolderFor(a.login, p_.session, r.kind));
    } catch (const std::exception& e) {
        a.prompter.ShowWarning(JournalUnwritableText + std::string(e.what()));
        a.log.Write(ErrorTag, e.what());
        return out;
    }
    FaultPoint("before-send");
    Line("正在保存发票信息，请等待结果...  --");
    Reconciliation reconcile(ports, RedLetterCommand());
    std::string raw;
    // Starts as true, so only a ConnectionError that reports the request could not have arrived
    // lets the entry close without asking the bureau.
    bool mayHaveArrived = true;
    ApplyProxySetup(a.client, a.config);
    try {
        // PostOnce is called directly, not through BureauCall, so that the ConnectionError's
        // RequestMayHaveArrived is available below.
        raw = a.client.PostOnce(url, packet);
    } catch (const ConnectionError& e) {
        reply::ReportConnectionFailure(a.prompter, a.clock, e);
        a.log.Write(ErrorTag, e.what());
        mayHaveArrived = e.RequestMayHaveArrived();
    }
    FaultPoint("reply-unjournalled");
    Settlement settled;
    // Failed or blank reply: if the request may have reached the bureau, Ask queries it for the
    // outcome; otherwise the entry is closed as NotIssued.
    if (raw.empty()) {
        Line("★操作失败，无返回信息！  --");
        if (!mayHaveArrived) {
            reconcile.NotIssued(entry);
            return out;
        }
        settled = reconcile.Ask({entry, request, {}, sentAt});
    } else if (raw.rfind(reply::RefusalMarkGbk, 0) == 0) {
        const std::string text = ReplyText(raw);
        a.prompter.ShowWarning(text);
        Line(text);
        reconcile.NotIssued(entry);
        return out;
    } else {
        // Accept journals the reply and stores it locally; its verdict decides the result below.
        settled = reconcile.Accept(entry, request, raw);
    }
    // NotIssued leaves out.result at NotDone. Only Stored fills main, detail and kpjlLsh from the
    // settlement.
    switch (settled.verdict) {
    case Settlement::Verdict::NotIssued:
        return out;
    case Settlement::Verdict::Unknown:
        out.result = ProcessingResult::Unknown;
        return out;
    case Settlement::Verdict::Unstored:
        out.result = ProcessingResult::Unstored;
        return out;
    case Settlement::Verdict::Stored:
        break;
    }
    out.result = ProcessingResult::Done;
    out.main = std::move(settled.reply.main);
    out.detail = std::move(settled.reply.detail);
    out.kpjlLsh = settled.stored.kpjlLsh;
    return out;
}

} // namespace kvnt
