/*
 * Settles the journal's invoice exchanges with the bureau so that the local store matches what the
 * bureau issued. Accept takes a reply that has just arrived, while Settle and SettleAll take
 * entries left unsettled. Each path ends in one of these steps: the invoice is stored (StoreReply
 * in one journal commit, or Store when the reply is already journalled), the entry is marked not
 * issued or unusable, or the bureau is asked by the printed NO. through Ask and Fetch. When the
 * journal cannot be written, Keep puts the raw reply in the ReplySpool beside the database.
 * Prompts go through Line and failures through Fault.
 */
#include "invoicing/Reconciliation.h"

#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/FaultPoint.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "values/InvoiceKind.h"
#include "invoicing/ReplySpool.h"
#include "server/CaCertificateReader.h"
#include "server/DataPacket.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"
#include "server/RequestBuilder.h"

namespace kvnt {
namespace {

constexpr const char* JournalTag = "开票回执日志";
constexpr const char* StoreFailedText = "★保存本地发票信息失败！  --";

// A Settlement with only its verdict set; reply and stored keep their defaults, and only the
// Stored paths fill them afterwards.
Settlement Only(Settlement::Verdict verdict)
{
    Settlement settled;
    settled.verdict = verdict;
    return settled;
}

// Code and number joined with nothing between, e.g. code "0123" and number "4567" give "01234567",
// as used in prompts and log texts.
std::string NumberOf(const Journal::Request& request)
{
    return request.code + request.number;
}

} // namespace

void Reconciliation::Line(const std::string& text) const
{
    // Every prompt line ends with the current date and time from the clock.
    p_.prompter.InfoLine(text + DateTimeText(p_.clock.Now()));
}

void Reconciliation::Fault(const std::string& kindCode, const std::string& what) const
{
    const InvoiceKind* kind = FindKind(kindCode);
    // A kind that is found and issuable logs under its own errorLogKey; an unknown or non-issuable
    // kind code falls back to the journal tag.
    p_.log.Write(kind && kind->Issuable() ? std::string(kind->errorLogKey) : std::string(JournalTag), what);
}

// A failed mark leaves the entry unsettled: the bureau is asked again later, which settles it too.
void Reconciliation::Mark(std::int64_t entry, Journal::State state) const
{
    // Errors are logged under the journal tag and never rethrown, so callers return their verdict
    // whether or not the mark was written.
    try {
        Journal(p_.store).Mark(entry, state);
    } catch (const std::exception& e) {
        p_.log.Write(JournalTag, e.what());
    }
}

Settlement Reconciliation::Accept(std::int64_t entry, const Journal::Request& request, const std::string& raw)
{
    // The entry as it will be journalled: stamped now and in state Received. StoreReply takes its
    // time and raw reply from here.
    const Journal::Entry received{entry, request, raw, DateTimeText(p_.clock.Now()), Journal::State::Received};
    // An empty optional means the raw reply does not answer this request.
    std::optional<IssuedReply> reply = ReadIssuedReply(request, raw);
    if (reply)
        return StoreReply(received, std::move(*reply));
    try {
        // A non-answer is still journalled, as Unusable, before the bureau is asked. If even this
        // write fails, the reply is spooled and the verdict is Unstored, and the bureau is not
        // asked.
        Journal(p_.store).Receive(entry, raw, received.time, Journal::State::Unusable);
    } catch (const std::exception& e) {
        Fault(request.kind, e.what());
        return Keep(entry, request, raw);
    }
    return NotTheAnswer(received);
}

// The reply, the entry marked stored and the invoice: one commit. When that fails, the reply alone,
// for the next start to store.
Settlement Reconciliation::StoreReply(const Journal::Entry& received, IssuedReply reply)
{
    Settlement settled = Only(Settlement::Verdict::Stored);
    try {
        // The lambda captures settled by reference, so the result of command_.store reaches the
        // returned Settlement only when Settle returns without throwing.
        Journal(p_.store).Settle(received.id, received.reply, received.time, [&] {
            settled.stored = command_.store(p_.store, *reply.kind, reply.main, reply.detail, received.id);
        });
    } catch (const std::exception& e) {
        Fault(received.request.kind, e.what());
        try {
            // The second attempt writes the reply without the invoice. If it also throws, the
            // reply goes to the spool instead.
            Journal(p_.store).Receive(received.id, received.reply, received.time);
        } catch (const std::exception& again) {
            Fault(received.request.kind, again.what());
            return Keep(received.id, received.request, received.reply);
        }
        Line(StoreFailedText);
        // The caller gets no reply here; the journalled reply is stored later through
        // StoreReceived.
        return Only(Settlement::Verdict::Unstored);
    }
    // The reply is moved in only after the commit, so a failed store never hands one back.
    settled.reply = std::move(reply);
    return settled;
}

Settlement Reconciliation::Keep(std::int64_t entry, const Journal::Request& request, const std::string& raw)
{
    try {
        // The spool file is named after the entry id, so keeping again for the same entry replaces
        // the earlier file.
        ReplySpool(p_.store.Path()).Keep(entry, request, raw, DateTimeText(p_.clock.Now()));
        Line("★本地数据库无法写入，发票信息已另存在数据库旁，重新启动程序时补存；补存之前不能开票！  --");
    } catch (const std::exception& e) {
        // The entry stays "sent": the bureau is asked after the next login.
        Fault(request.kind, e.what());
        Line(StoreFailedText);
    }
    // The verdict is Unstored whether or not the spool write succeeded.
    return Only(Settlement::Verdict::Unstored);
}

Settlement Reconciliation::StoreReceived(const Journal::Entry& entry)
{
    // A journalled reply is read again against its request; one that does not answer it is marked
    // Unusable and the bureau is asked.
    std::optional<IssuedReply> reply = ReadIssuedReply(entry.request, entry.reply);
    if (!reply) {
        Mark(entry.id, Journal::State::Unusable);
        return NotTheAnswer(entry);
    }
    // The reply is already in the journal, so only the invoice is written, with no journal commit
    // around it.
    return Store(entry.id, std::move(*reply));
}

Settlement Reconciliation::NotTheAnswer(const Journal::Entry& entry)
{
    // After the report, control goes on to Ask, so the final verdict is whatever the bureau's
    // answer gives.
    Line("★服务器返回的信息不是所开的发票，发票未保存！  --");
    Fault(entry.request.kind, std::string(command_.command) + ": the reply does not answer the request for " +
                                 NumberOf(entry.request));
    return Ask(entry);
}

Settlement Reconciliation::Store(std::int64_t entry, IssuedReply reply)
{
    Settlement settled = Only(Settlement::Verdict::Stored);
    try {
        // When this throws, the entry keeps its Received state, which Settle handles by trying the
        // store again.
        settled.stored = command_.store(p_.store, *reply.kind, reply.main, reply.detail, entry);
    } catch (const std::exception& e) {
        Line(StoreFailedText);
        // The fault is logged under the reply's kind code rather than under the request's kind.
        Fault(std::string(reply.kind->code), e.what());
        return Only(Settlement::Verdict::Unstored);
    }
    settled.reply = std::move(reply);
    return settled;
}

std::string Reconciliation::Fetch(const Journal::Request& request)
{
    CaCertificateReader certificates(p_.ca);
    const LoginContext& login = p_.login;
    // The request URL is built with the login's credentials and a certificate reader over the CA
    // functions; an empty URL means building failed.
    const std::string url = RequestBuilder(login, p_.prompter, p_.clock, &certificates)
                                .Full({login.ServerUrl, login.NSRLSH, login.FYHH, login.UrlUserType, "getfpinfo",
                                       login.Password});
    // An empty result reaches Ask as "no usable answer", which keeps the NO. held.
    if (url.empty())
        return {};
    // Proxy settings are applied before each Get; the query names the kind, code and number, with
    // CXBJ "0".
    ApplyProxySetup(p_.client, p_.config);
    return p_.client.Get(url + QueryParam("FPZL_DM", request.kind) + QueryParam("DZFP_DM", request.code) +
                         QueryParam("DZFP_HM", request.number) + QueryParam("CXBJ", "0"));
}

Settlement Reconciliation::StillHeld(const Journal::Request& request)
{
    // Verdict Unknown: the NO. cannot be issued on until a later settle decides it.
    Line("■NO.码" + NumberOf(request) + "的开票结果尚未确认，此NO.码暂不能开票，请稍后重试！ --");
    return Only(Settlement::Verdict::Unknown);
}

Settlement Reconciliation::Ask(const Journal::Entry& entry)
{
    const Journal::Request& request = entry.request;
    const InvoiceKind* kind = FindKind(request.kind);
    // Without a known issuable kind and a number, there is nothing to look up, so the NO. stays
    // held without contacting the bureau.
    if (!kind || !kind->Issuable() || request.number.empty())
        return StillHeld(request);
    Line("正在向服务器核对NO.码" + NumberOf(request) + "的开票结果...  --");
    std::string raw;
    try {
        // Only ConnectionError is caught; any other exception from Fetch reaches the caller.
        raw = Fetch(request);
    } catch (const ConnectionError& e) {
        reply::ReportConnectionFailure(p_.prompter, p_.clock, e);
        Fault(request.kind, e.what());
        return StillHeld(request);
    }
    DataSet main, detail;
    // An empty answer, a refusal, or a packet that does not split into two tables leaves the NO.
    // held and writes nothing to the journal.
    if (raw.empty() || raw.rfind(reply::RefusalMarkGbk, 0) == 0 || !ReadTwoTablePacket(raw, main, detail)) {
        Fault(request.kind, "getfpinfo: no usable answer for " + NumberOf(request));
        return StillHeld(request);
    }
    // An empty main table is the bureau's word that nothing was issued on the NO., so the entry is
    // marked NotIssued.
    if (main.RowCount() == 0) {
        Mark(entry.id, Journal::State::NotIssued);
        Line("★服务器上没有NO.码" + NumberOf(request) + "的发票，发票未开具！  --");
        return Only(Settlement::Verdict::NotIssued);
    }
    // An invoice that does not match the request leaves the NO. held rather than storing a
    // different invoice.
    if (!AnswersRequest(request, *kind, main, detail)) {
        Fault(request.kind, "getfpinfo: the invoice on " + NumberOf(request) + " is not the one that was sent");
        return StillHeld(request);
    }
    Line("★已从服务器取回NO.码" + NumberOf(request) + "的发票！  --");
    // The fetched packet is journalled as a received reply and stored in one commit, as Accept
    // does for an arriving reply.
    return StoreReply({entry.id, request, raw, DateTimeText(p_.clock.Now()), Journal::State::Received},
                      {kind, std::move(main), std::move(detail)});
}

Settlement Reconciliation::Settle(const Journal::Entry& entry)
{
    // A Received entry already holds its reply, so no network call is made.
    if (entry.state == Journal::State::Received)
        return StoreReceived(entry);
    return Ask(entry);
}

int Reconciliation::SettleAll()
{
    std::vector<Journal::Entry> open;
    try {
        // Only entries of this command and this login's taxpayer are settled. A journal read
        // failure settles nothing and returns 0.
        open = Journal(p_.store).Unsettled(command_.command, p_.login.NSRLSH);
    } catch (const std::exception& e) {
        p_.log.Write(JournalTag, e.what());
        return 0;
    }
    int stored = 0;
    // Entries are settled one at a time in the order the journal returns them; a held or unstored
    // entry does not stop the rest.
    for (const Journal::Entry& entry : open) {
        const Settlement settled = Settle(entry);
        if (settled.verdict == Settlement::Verdict::Stored)
            stored += settled.stored.written;
    }
    return stored;
}

} // namespace kvnt
