/*
 * Runs the bureau's SQL on PostgreSQL through libpq. Each distinct statement text is rewritten
 * with numbered parameters and prepared once per connection. Run binds the named values by
 * position and executes the statement, and Exec and Query turn the result into a count of changed
 * rows or into StoreRows. A failing call throws StoreConflict for serialisation, deadlock,
 * unique-key or name clashes, and StoreError otherwise.
 */
#include "PostgresConnection.h"

#include "foundation/HexText.h"

#include <libpq-fe.h>

#include <algorithm>
#include <memory>

namespace kvnt::bureau {
namespace {

// Type numbers of pg_type, fixed in every PostgreSQL.
constexpr Oid Int8Oid = 20;
constexpr Oid Int2Oid = 21;
constexpr Oid Int4Oid = 23;
constexpr Oid ByteaOid = 17;

// The one lock of LockExclusively, a number of its own among advisory locks.
constexpr long long ExclusiveLockKey = 0x6B766E74;  // "kvnt"

// The deleter lets Result clear a result on every path, including when a conversion throws; a
// missing SQLSTATE counts as no conflict.
struct ResultClear {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

bool IsConflict(const char* state)
{
    const std::string code = state ? state : "";
    // serialisation, deadlock, a unique key or a name (a counter's sequence) taken meanwhile
    return code == "40001" || code == "40P01" || code == "23505" || code == "42P07";
}

// Converts one field of a text-format result: SQL NULL becomes monostate, the three integer types
// become int64, bytea becomes its bytes, and any other type keeps its text.
StoreValue FieldValue(const PGresult* result, int row, int column)
{
    if (PQgetisnull(result, row, column))
        return std::monostate{};
    const std::string text(PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column)));
    switch (PQftype(result, column)) {
    case Int8Oid:
    case Int4Oid:
    case Int2Oid:
        return static_cast<std::int64_t>(std::stoll(text));
    case ByteaOid:
        // Text results give bytea as "\x" and two hexadecimal digits per byte.
        if (auto bytes = FromHex(text.substr(std::min<std::size_t>(2, text.size()))))
            return *bytes;
        throw StoreError("unreadable bytea value");
    default:
        return text;
    }
}

} // namespace

PostgresConnection::PostgresConnection(const std::string& url) : conn_(PQconnectdb(url.c_str()))
{
    // PQconnectdb returns null only when it cannot allocate. A failed connection must still be
    // freed with PQfinish, and since the destructor does not run when the constructor throws, it
    // is freed here.
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
        PQfinish(conn_);
        conn_ = nullptr;
        throw StoreError("cannot connect to the PostgreSQL database: " + why);
    }
    ExecScript("SET client_min_messages = warning");
}

PostgresConnection::~PostgresConnection()
{
    PQfinish(conn_);
}

bool PostgresConnection::Usable() const
{
    return conn_ && PQstatus(conn_) == CONNECTION_OK;
}

void PostgresConnection::Fail(PGresult* result, const std::string& what) const
{
    // Owning the result frees it before the throw. Without a result, the connection's error
    // message is used, and only a result can mark a conflict.
    const Result owned(result);
    const std::string message = what + ": " + (result ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    if (result && IsConflict(PQresultErrorField(result, PG_DIAG_SQLSTATE)))
        throw StoreConflict(message);
    throw StoreError(message);
}

const PostgresConnection::Prepared& PostgresConnection::Prepare(const std::string& sql, const SqlParams& params)
{
    // Statements are cached by their exact text, so the same SQL with other spacing is prepared
    // again under a new name.
    auto found = statements_.find(sql);
    if (found != statements_.end())
        return found->second;
    Prepared prepared{"s" + std::to_string(statements_.size() + 1), ToPositional(sql)};
    // Texts take the type their place in the statement gives them; numbers and bytes say theirs.
    std::vector<Oid> types(prepared.positional.names.size(), 0);
    // The types are fixed by the values given on a text's first call. An unmatched name or a NULL
    // leaves 0, which lets the server infer the type.
    for (std::size_t i = 0; i < types.size(); ++i) {
        for (const auto& [name, value] : params) {
            if (name != prepared.positional.names[i])
                continue;
            if (std::holds_alternative<std::int64_t>(value))
                types[i] = Int8Oid;
            else if (std::holds_alternative<SqlBytes>(value))
                types[i] = ByteaOid;
        }
    }
    PGresult* result = PQprepare(conn_, prepared.name.c_str(), prepared.positional.sql.c_str(),
                                 static_cast<int>(types.size()), types.data());
    if (PQresultStatus(result) != PGRES_COMMAND_OK)
        Fail(result, "SQL error");
    PQclear(result);
    // std::map keeps each stored Prepared at a stable address, so the returned reference stays
    // valid as statements are added.
    return statements_.emplace(sql, std::move(prepared)).first->second;
}

PGresult* PostgresConnection::Run(const std::string& sql, const SqlParams& params)
{
    if (!conn_)
        throw StoreError("database not open");
    const Prepared& prepared = Prepare(sql, params);
    const std::vector<std::string>& names = prepared.positional.names;
    if (names.size() != params.size())
        throw StoreError("the statement and its values do not match: " + sql);
    // texts keeps each value's storage alive until PQexecPrepared has read it; numbers and texts
    // are sent in text format.
    std::vector<std::string> texts(names.size());
    std::vector<const char*> values(names.size(), nullptr);
    std::vector<int> lengths(names.size(), 0);
    std::vector<int> formats(names.size(), 0);
    for (const auto& [name, value] : params) {
        const auto at = std::find(names.begin(), names.end(), name);
        if (at == names.end())
            throw StoreError("parameter " + name + " is not in the statement");
        const std::size_t i = static_cast<std::size_t>(at - names.begin());
        if (auto* number = std::get_if<std::int64_t>(&value)) {
            texts[i] = std::to_string(*number);
        } else if (auto* text = std::get_if<std::string>(&value)) {
            texts[i] = *text;
        } else if (auto* blob = std::get_if<SqlBytes>(&value)) {
            texts[i] = blob->bytes;
            formats[i] = 1;  // bytes as they are
        } else {
            // The pointer stays nullptr, which libpq sends as SQL NULL.
            continue;  // NULL
        }
        values[i] = texts[i].data();
        lengths[i] = static_cast<int>(texts[i].size());
    }
    // The final 0 asks for text-format results, which FieldValue expects.
    PGresult* result = PQexecPrepared(conn_, prepared.name.c_str(), static_cast<int>(names.size()), values.data(),
                                      lengths.data(), formats.data(), 0);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(result, "SQL error");
    return result;
}

std::int64_t PostgresConnection::Exec(const std::string& sql, const SqlParams& params)
{
    const Result result(Run(sql, params));
    const char* changed = PQcmdTuples(result.get());
    // PQcmdTuples gives an empty string for commands that report no row count, such as BEGIN, and
    // that counts as 0.
    return changed && *changed ? std::stoll(changed) : 0;
}

std::vector<StoreRow> PostgresConnection::Query(const std::string& sql, const SqlParams& params)
{
    const Result result(Run(sql, params));
    auto columns = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < PQnfields(result.get()); ++i)
        columns->emplace_back(PQfname(result.get(), i));
    std::vector<StoreRow> rows(static_cast<std::size_t>(PQntuples(result.get())));
    for (int r = 0; r < PQntuples(result.get()); ++r) {
        StoreRow& row = rows[static_cast<std::size_t>(r)];
        row.names = columns;
        for (int c = 0; c < PQnfields(result.get()); ++c)
            row.values.push_back(FieldValue(result.get(), r, c));
    }
    return rows;
}

void PostgresConnection::ExecScript(const std::string& sql)
{
    // PQexec takes plain text without parameters and does not prepare it, so a script may hold
    // several statements.
    PGresult* result = PQexec(conn_, sql.c_str());
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        Fail(result, "SQL error");
    PQclear(result);
}

void PostgresConnection::Begin()
{
    Exec("BEGIN");
}

void PostgresConnection::LockExclusively()
{
    // The transaction-level advisory lock waits until it is free and is released at commit or
    // rollback; Query is used because the call returns a row.
    Query("SELECT pg_advisory_xact_lock(:key)", {{":key", std::int64_t{ExclusiveLockKey}}});
}

} // namespace kvnt::bureau
