/*
 * Copies every schema table from a SQLite state directory into a target database inside one
 * transaction on the target. The target is locked exclusively and refused when it already holds a
 * bureau; otherwise its tables are emptied and refilled row by row. Each insert is built from the
 * source's own column names. On PostgreSQL, bytea columns receive their values as bytes and
 * identity sequences are moved past the copied keys. Any throw leaves the transaction uncommitted,
 * so its destructor rolls every step back.
 */
#include "StateMigration.h"

#include "BureauSchema.h"
#include "BureauStore.h"
#include "SqlTransaction.h"

#include <set>

namespace kvnt::bureau {
namespace {

// The target's columns of bytes: their values travel as bytes, not as text.
std::set<std::string> ByteColumns(SqlConnection& target, const std::string& table)
{
    std::set<std::string> columns;
    // SQLite has no bytea type, so there every text value stays text.
    if (target.Dialect() != SqlDialect::Postgres)
        return columns;
    for (const StoreRow& r : target.Query("SELECT column_name FROM information_schema.columns"
                                          " WHERE table_schema = current_schema() AND table_name = :t"
                                          " AND data_type = 'bytea'",
                                          {{":t", table}}))
        columns.insert(r.Text("column_name"));
    return columns;
}

SqlValue ValueOf(const StoreValue& value, bool bytes)
{
    if (auto* number = std::get_if<std::int64_t>(&value))
        return *number;
    if (auto* text = std::get_if<std::string>(&value))
        return bytes ? SqlValue(SqlBytes{*text}) : SqlValue(*text);
    // No column of the bureau's schema holds a fraction, so a double means data the schema does
    // not describe.
    if (std::holds_alternative<double>(value))
        throw StoreError("a number with a fraction has no column in the bureau's schema");
    // Only the empty alternative is left, and it becomes NULL.
    return std::monostate{};
}

std::int64_t CopyTable(SqlConnection& from, SqlConnection& to, const std::string& table)
{
    // Table names come from the schema.
    const std::vector<StoreRow> rows = from.Query("SELECT * FROM " + table);
    // An empty table has no row from which to read the column names, and there is nothing to
    // insert.
    if (rows.empty())
        return 0;
    const std::set<std::string> bytes = ByteColumns(to, table);
    // Every row of one query shares the same column names, so the first row's names hold for all
    // of them.
    const std::vector<std::string>& columns = rows.front().Columns();
    std::string names, values;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // The file names its columns: only a plain name goes into the statement.
        if (columns[i].empty() || columns[i].find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos)
            throw StoreError("the state's table " + table + " has a column the schema does not know: " + columns[i]);
        names += (i ? ", " : "") + columns[i];
        // For columns id and name this builds "id, name" and ":c0, :c1", so values are bound by
        // position and never spliced into the SQL.
        values += (i ? ", :c" : ":c") + std::to_string(i);
    }
    const std::string insert = "INSERT INTO " + table + " (" + names + ") VALUES (" + values + ")";
    for (const StoreRow& row : rows) {
        SqlParams params;
        for (std::size_t i = 0; i < columns.size(); ++i)
            params.emplace_back(":c" + std::to_string(i), ValueOf(row.values[i], bytes.count(columns[i]) > 0));
        to.Exec(insert, params);
    }
    return static_cast<std::int64_t>(rows.size());
}

// Numbered keys go on above the rows that came with their numbers.
void ContinueNumbering(SqlConnection& to, const std::string& table)
{
    if (to.Dialect() != SqlDialect::Postgres)
        return;
    for (const StoreRow& r : to.Query("SELECT column_name FROM information_schema.columns"
                                      " WHERE table_schema = current_schema() AND table_name = :t"
                                      " AND is_identity = 'YES'",
                                      {{":t", table}})) {
        const std::string column = r.Text("column_name");
        // The call setval(sequence, max + 1, false) makes the next generated key max + 1. If the
        // copied rows end at 42 the next key is 43, and an empty table starts at 1.
        to.Query("SELECT setval(pg_get_serial_sequence(:t, :c), COALESCE(MAX(" + column + "), 0) + 1, false) FROM " +
                     table,
                 {{":t", table}, {":c", column}});
    }
}

} // namespace

std::int64_t MoveState(const std::string& fromDir, Database& target)
{
    Database source({"", fromDir}, false);
    const Database::Lease from = source.Borrow();
    const Database::Lease to = target.Borrow();
    SqlTransaction tx(*to);
    // The lock needs the transaction opened just above, and it lasts until that transaction ends.
    to->LockExclusively();
    if (!BureauStore(*to, "").IsEmpty())
        throw StoreError(target.Location().Description() + " already holds a bureau's taxpayers or tax officers");
    const std::vector<std::string>& tables = BureauSchema::Tables();
    // What a new database starts with (kinds, settings) gives way to the state's own.
    for (auto table = tables.rbegin(); table != tables.rend(); ++table)
        to->Exec("DELETE FROM " + *table);
    std::int64_t moved = 0;
    for (const std::string& table : tables) {
        moved += CopyTable(*from, *to, table);
        ContinueNumbering(*to, table);
    }
    // Nothing is kept before this point: a throw anywhere earlier lets the transaction's
    // destructor roll back the deletes and the copies.
    tx.Commit();
    return moved;
}

} // namespace kvnt::bureau
