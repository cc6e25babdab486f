#include "invoicing/BatchLedger.h"

#include "foundation/LocalStore.h"

#include <utility>

namespace kvnt {
namespace {

// The ledger's writes need not reach the disk at once, which would cost a flush per invoice: the
// journal entry of the exchange that follows is written with a full flush, and the database's
// log is written in order, so that flush carries the ledger's earlier writes with it. A mark lost
// to a power cut after the exchange is found again by the NO. recorded before it.
class UnflushedWrite {
public:
    explicit UnflushedWrite(LocalStore& store)
        : store_(store), saved_(store.Query("PRAGMA synchronous").front().Integer("synchronous"))
    {
        store_.Exec("PRAGMA synchronous=NORMAL");
    }
    ~UnflushedWrite()
    {
        try {
            store_.Exec("PRAGMA synchronous=" + std::to_string(saved_));
        } catch (const StoreError&) {
            // The setting of this connection only; the next write fails with its own message.
        }
    }
    UnflushedWrite(const UnflushedWrite&) = delete;
    UnflushedWrite& operator=(const UnflushedWrite&) = delete;

private:
    LocalStore& store_;
    std::int64_t saved_;
};

} // namespace

BatchLedger::BatchLedger(LocalStore& store, std::string digest) : store_(store), digest_(std::move(digest))
{
    if (!store_.TableExists(Table))
        store_.Exec("CREATE TABLE 批量开票记录 (文件摘要 varchar(64) NOT NULL, 单据号 TEXT NOT NULL,"
                    " 状态 INTEGER NOT NULL, 内容摘要 varchar(64) NOT NULL DEFAULT '', 发票种类代码 varchar(7) NOT NULL DEFAULT '',"
                    " 印刷发票代码 varchar(12) NOT NULL DEFAULT '', 印刷发票号码 varchar(8) NOT NULL DEFAULT '',"
                    " 开票记录流水号 varchar(15) NOT NULL DEFAULT '', 说明 TEXT NOT NULL DEFAULT '',"
                    " 时间 varchar(19) NOT NULL, PRIMARY KEY (文件摘要, 单据号))");
    store_.Exec("CREATE INDEX IF NOT EXISTS 批量开票记录_内容 ON 批量开票记录(单据号, 内容摘要)");
    for (const StoreRow& row : store_.Query("SELECT * FROM 批量开票记录 WHERE 文件摘要=:digest", {{":digest", digest_}}))
        entries_[row.Text("单据号")] = {static_cast<State>(row.Integer("状态")), row.Text("内容摘要"),
                                       row.Text("发票种类代码"),         row.Text("印刷发票代码"),
                                       row.Text("印刷发票号码"),         row.Text("开票记录流水号"),
                                       row.Text("说明")};
}

const BatchLedger::Entry* BatchLedger::Find(const std::string& id) const
{
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

std::string BatchLedger::IssuedFromAnotherFile(const std::string& id, const std::string& content)
{
    const std::vector<StoreRow> rows =
        store_.Query("SELECT 开票记录流水号 FROM 批量开票记录 WHERE 单据号=:id AND 内容摘要=:content AND 状态=:state"
                     " AND 文件摘要<>:digest",
                     {{":id", id}, {":content", content}, {":state", static_cast<std::int64_t>(State::Issued)},
                      {":digest", digest_}});
    return rows.empty() ? std::string() : rows.front().Text("开票记录流水号");
}

void BatchLedger::Trying(const std::string& id, const std::string& content, const std::string& kind,
                         const std::string& code, const std::string& number, const std::string& time)
{
    Write(id, {State::Trying, content, kind, code, number, {}, {}}, time);
}

void BatchLedger::Issued(const std::string& id, const std::string& content, const std::string& kpjlLsh,
                         const std::string& time)
{
    Entry entry = entries_[id];
    entry.state = State::Issued;
    entry.content = content;
    entry.kpjlLsh = kpjlLsh;
    entry.reason.clear();
    Write(id, entry, time);
}

void BatchLedger::Refused(const std::string& id, const std::string& reason, const std::string& time)
{
    Entry entry = entries_[id];
    entry.state = State::Refused;
    entry.reason = reason;
    Write(id, entry, time);
}

void BatchLedger::Write(const std::string& id, const Entry& entry, const std::string& time)
{
    const UnflushedWrite unflushed(store_);
    store_.Exec("INSERT OR REPLACE INTO 批量开票记录 (文件摘要, 单据号, 状态, 内容摘要, 发票种类代码, 印刷发票代码,"
                " 印刷发票号码, 开票记录流水号, 说明, 时间) VALUES (:digest, :id, :state, :content, :kind, :code, :no,"
                " :lsh, :reason, :time)",
                {{":digest", digest_}, {":id", id}, {":state", static_cast<std::int64_t>(entry.state)},
                 {":content", entry.content},
                 {":kind", entry.kind}, {":code", entry.code}, {":no", entry.number}, {":lsh", entry.kpjlLsh},
                 {":reason", entry.reason}, {":time", time}});
    entries_[id] = entry;
}

} // namespace kvnt
