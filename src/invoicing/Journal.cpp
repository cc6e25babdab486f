/*
 * Keeps a journal of server exchanges in the table 开票回执日志, so that a reply that arrived but was
 * not stored can be brought into the local store at a later start. An exchange opens an entry with
 * Begin before sending. It fills the entry with Receive, or with Settle, which also stores the
 * invoice in the same transaction. Record does both steps at once for a reply that has no open
 * entry. ReplayJournal first moves replies kept in ReplySpool files back into the journal, then
 * replays each pending entry through its journalled command or the void handling, counting the
 * invoices stored.
 */
#include "invoicing/Journal.h"

#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/FaultPoint.h"
#include "foundation/LocalStore.h"
#include "foundation/Prompter.h"
#include "invoicing/IssuedReply.h"
#include "invoicing/InvoiceStatus.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/JournalledCommand.h"
#include "invoicing/ReplySpool.h"

#include <algorithm>

namespace kvnt {
namespace {

// Tag of every error this file writes to the log.
constexpr const char* ErrorTag = "开票回执日志";

// Columns added after the first version of the table; an older table gets them with their defaults.
constexpr std::pair<const char*, const char*> RequestColumns[] = {
    {"指令", "varchar(20) NOT NULL DEFAULT ''"},
    {"印刷发票代码", "varchar(12) NOT NULL DEFAULT ''"},
    {"印刷发票号码", "varchar(8) NOT NULL DEFAULT ''"},
    {"纳税人流水号", "varchar(15) NOT NULL DEFAULT ''"},
    {"金额分", "INTEGER NOT NULL DEFAULT 0"},
    {"附注", "TEXT NOT NULL DEFAULT ''"},
    {"待写ukey分用户号", "varchar(8) NOT NULL DEFAULT ''"},
};

// Shared by Unsettled and Holding, so both treat the same states as an exchange not yet settled.
constexpr const char* UnsettledStates = "状态 IN (0, 2, 3)";

StoreParams RequestParams(const Journal::Request& r)
{
    // Binds the request fields under the names used by Begin's INSERT; Begin appends the reply,
    // time, state and key holder.
    return {{":cmd", r.command}, {":kind", r.kind}, {":code", r.code}, {":no", r.number}, {":nsr", r.taxpayer},
            {":fen", r.fen}, {":note", r.note}};
}

Journal::Entry EntryOf(const StoreRow& row)
{
    // The field order follows Journal::Entry: id, request, reply, time, state; the stored integer
    // is cast straight to the state enum.
    return {row.Integer("编号"),
            {row.Text("指令"), row.Text("发票种类代码"), row.Text("印刷发票代码"), row.Text("印刷发票号码"),
             row.Text("纳税人流水号"), row.Integer("金额分"), row.Text("附注")},
            row.Text("回执"),
            row.Text("接收时间"),
            static_cast<Journal::State>(row.Integer("状态"))};
}

} // namespace

Journal::Journal(LocalStore& store) : store_(store)
{
    // A journal is made for every exchange; its table is looked at once per opened database.
    if (store_.Checked(Table))
        return;
    // A new table gets only its first five columns here; the loop below adds the rest, so old and
    // new databases end with the same columns.
    if (!store_.TableExists(Table))
        store_.Exec("CREATE TABLE 开票回执日志 (编号 INTEGER PRIMARY KEY AUTOINCREMENT, 发票种类代码 varchar(7) NOT NULL,"
                    " 回执 BLOB NOT NULL, 接收时间 varchar(19) NOT NULL, 状态 INTEGER NOT NULL)");
    const auto present = store_.Query("SELECT name FROM pragma_table_info('开票回执日志')");
    for (const auto& [name, definition] : RequestColumns) {
        const std::string column = name;  // clang 14 cannot capture a structured binding
        if (std::none_of(present.begin(), present.end(), [&](const StoreRow& r) { return r.Text("name") == column; }))
            store_.Exec("ALTER TABLE 开票回执日志 ADD COLUMN " + column + " " + definition);
    }
    // Reached only after every column exists; an exception above leaves the table unmarked, so the
    // next journal checks it again.
    store_.RememberChecked(Table);
}

std::int64_t Journal::Begin(const Request& request, const std::string& time, const std::string& keyHolder)
{
    StoreParams params = RequestParams(request);
    // A new entry starts with an empty reply and State::Sent until Receive fills it.
    params.insert(params.end(), {{":reply", std::string()},
                                 {":time", time},
                                 {":state", std::int64_t(State::Sent)},
                                 {":key", keyHolder}});
    store_.Exec("INSERT INTO 开票回执日志 (指令, 发票种类代码, 印刷发票代码, 印刷发票号码, 纳税人流水号, 金额分, 附注,"
                " 回执, 接收时间, 状态, 待写ukey分用户号) VALUES (:cmd, :kind, :code, :no, :nsr, :fen, :note, :reply,"
                " :time, :state, :key)",
                params);
    // The id of the row just inserted; Receive, Settle, Mark and KeyTook find the entry by it.
    return store_.Query("SELECT last_insert_rowid() AS id").front().Integer("id");
}

void Journal::Receive(std::int64_t id, const std::string& reply, const std::string& time, State state)
{
    // The journal-unwritable fault makes Receive, and so Settle and Record, throw before anything
    // is written.
    if (FaultRequested("journal-unwritable"))
        throw StoreError("the journal cannot be written");
    store_.Exec("UPDATE 开票回执日志 SET 回执=:reply, 接收时间=:time, 状态=:state WHERE 编号=:id",
                {{":reply", reply}, {":time", time}, {":state", std::int64_t(state)}, {":id", id}});
}

void Journal::Settle(std::int64_t id, const std::string& reply, const std::string& time,
                     const std::function<void()>& store)
{
    // The reply and the stored invoice commit together: if store() throws, or the process stops at
    // the reply-uncommitted point, Commit is not reached and neither write is committed.
    LocalStore::Transaction tx(store_);
    Receive(id, reply, time);
    store();
    FaultPoint("reply-uncommitted");
    tx.Commit();
}

std::int64_t Journal::Record(const Request& request, const std::string& reply, const std::string& time)
{
    // For a reply with no open entry: the entry is made and then filled straight away.
    const std::int64_t id = Begin(request, time);
    Receive(id, reply, time);
    return id;
}

void Journal::Mark(std::int64_t id, State state)
{
    store_.Exec("UPDATE 开票回执日志 SET 状态=:A WHERE 编号=:id",
                {{":A", static_cast<std::int64_t>(state)}, {":id", id}});
}

void Journal::KeyTook(std::int64_t id)
{
    // Clearing the key holder takes the entry out of KeyRecordsDue once the key has its record.
    store_.Exec("UPDATE 开票回执日志 SET 待写ukey分用户号='' WHERE 编号=:id", {{":id", id}});
}

std::vector<Journal::Entry> Journal::Select(const std::string& where, const StoreParams& params)
{
    std::vector<Entry> entries;
    // `where` is pasted into the SQL, with values bound through params; ORDER BY 编号 returns the
    // oldest entries first.
    for (const StoreRow& row : store_.Query("SELECT * FROM 开票回执日志 WHERE " + where + " ORDER BY 编号", params))
        entries.push_back(EntryOf(row));
    return entries;
}

std::optional<Journal::Entry> Journal::Find(std::int64_t id)
{
    std::vector<Entry> found = Select("编号=:id", {{":id", id}});
    return found.empty() ? std::nullopt : std::optional<Entry>(std::move(found.front()));
}

std::vector<Journal::Entry> Journal::Pending()
{
    return Select("状态=0", {});
}

std::vector<Journal::Entry> Journal::Unsettled(const std::string& command, const std::string& taxpayer)
{
    return Select(std::string(UnsettledStates) + " AND 指令=:cmd AND 纳税人流水号=:nsr",
                  {{":cmd", command}, {":nsr", taxpayer}});
}

std::optional<Journal::Entry> Journal::Holding(const std::string& kind, const std::string& code,
                                               const std::string& number)
{
    std::vector<Entry> found =
        Select(std::string(UnsettledStates) + " AND 发票种类代码=:kind AND 印刷发票代码=:code AND 印刷发票号码=:no",
               {{":kind", kind}, {":code", code}, {":no", number}});
    // Several unsettled entries can name one NO.; back() is the newest, since Select sorts by 编号.
    return found.empty() ? std::nullopt : std::optional<Entry>(std::move(found.back()));
}

std::vector<Journal::Entry> Journal::KeyRecordsDue(const std::string& taxpayer, const std::string& fyhh)
{
    // Entries cleared by KeyTook carry an empty key holder; without this return, an empty fyhh
    // would select all of them again.
    if (fyhh.empty())
        return {};
    return Select("状态=1 AND 纳税人流水号=:nsr AND 待写ukey分用户号=:fyhh", {{":nsr", taxpayer}, {":fyhh", fyhh}});
}

namespace {

// A kept reply goes back to the entry it answers; when that entry is gone (a restored copy of the
// database), to a new one.
void JournalKeptReplies(LocalStore& store, Journal& journal, const ErrorLog& log)
{
    for (const ReplySpool::Kept& kept : ReplySpool(store.Path()).Files()) {
        try {
            const std::optional<Journal::Entry> entry = journal.Find(kept.entry);
            // The request differs when a restored database reuses the id for another exchange; the
            // reply then gets an entry of its own rather than overwriting that one.
            if (!entry || entry->request != kept.request)
                journal.Record(kept.request, kept.reply, kept.time);
            else if (entry->state != Journal::State::Stored)
                journal.Receive(kept.entry, kept.reply, kept.time);
            // Also reached when the entry is already Stored: the file is removed and the reply is
            // not written again.
            ReplySpool::Remove(kept);
        } catch (const std::exception& e) {
            log.Write(ErrorTag, e.what());  // the file stays for the next start
        }
    }
}

// One journalled reply brought into the local store; returns how many invoices it stored.
int ReplayEntry(LocalStore& store, Journal& journal, const Journal::Entry& entry, const ErrorLog& log,
                const Clock& clock, Prompter& prompter)
{
    // A void stores no invoice, so this branch returns 0; a reply that refuses the void only marks
    // the entry NotIssued.
    if (entry.request.command == VoidCommand) {
        if (!AcceptsVoid(entry.reply)) {
            journal.Mark(entry.id, Journal::State::NotIssued);
            return 0;
        }
        StoreVoid(store, entry);
        prompter.InfoLine("★已补记作废：发票代码" + entry.request.code + " 发票号码" + entry.request.number + "  --" +
                          DateTimeText(clock.Now()));
        return 0;
    }
    const JournalledCommand* command = FindJournalledCommand(entry.request.command);
    const std::optional<IssuedReply> reply =
        command ? ReadIssuedReply(entry.request, entry.reply) : std::optional<IssuedReply>();
    // An unknown command and a reply that does not answer its request both end here, marking the
    // entry Unusable.
    if (!reply) {
        journal.Mark(entry.id, Journal::State::Unusable);
        log.Write(ErrorTag, "entry " + std::to_string(entry.id) + ": the reply does not answer its request");
        return 0;
    }
    // Passing entry.id lets the command mark the entry stored in the same transaction; written is
    // 0 when every main row was already stored, and then no line is shown.
    const StoredInvoice invoice = command->store(store, *reply->kind, reply->main, reply->detail, entry.id);
    if (invoice.written > 0)
        prompter.InfoLine("★已补存发票：发票代码" + reply->main.Text(0, "JD_FP_DM") + " 发票号码" +
                          reply->main.Text(0, "JD_FP_HM") + "  --" + DateTimeText(clock.Now()));
    return invoice.written;
}

} // namespace

int ReplayJournal(LocalStore& store, const ErrorLog& log, const Clock& clock, Prompter& prompter)
{
    int stored = 0;
    try {
        Journal journal(store);
        // Kept replies are journalled before Pending is read, so Pending sees the states they were
        // written with.
        JournalKeptReplies(store, journal, log);
        for (const Journal::Entry& entry : journal.Pending()) {
            // Each entry has its own try, so one failing entry does not stop the rest.
            try {
                stored += ReplayEntry(store, journal, entry, log, clock, prompter);
            } catch (const std::exception& e) {
                log.Write(ErrorTag, e.what());  // the entry stays for the next start
            }
        }
    } catch (const std::exception& e) {
        // A failure in making the journal or reading the spool is logged, and the count reached so
        // far is returned.
        log.Write(ErrorTag, e.what());
    }
    return stored;
}

} // namespace kvnt
