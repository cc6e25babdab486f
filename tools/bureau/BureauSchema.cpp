/*
 * Brings an SQLite or PostgreSQL database to the current schema by running each numbered migration
 * not yet recorded in schema_versions, with the script rewritten for the connection's dialect.
 * Migrate reads the applied versions, runs the missing steps and records them inside one
 * transaction under an exclusive lock, and commits only at the end. An SQLite database made before
 * versions were recorded is detected first and brought up to date when migration 1 runs, which
 * also seeds the default settings. Tables names every table the migrations leave behind.
 */
#include "BureauSchema.h"

#include "SqlTransaction.h"

#include "foundation/ProgramDir.h"

#include <chrono>
#include <set>

namespace kvnt::bureau {
namespace {

// One schema step; version is its key in schema_versions.
struct Migration {
    int version;
    // Written for both databases; {id} is an integer key the database numbers, {bytes} a column
    // of bytes.
    const char* sql;
    // What SQLite runs instead, where its dialect cannot say the same.
    const char* sqliteSql = nullptr;
};

// Steps run in array order and an applied version is never rerun, so new steps go at the end with
// a higher version, and editing a step already recorded changes nothing in databases that have it.
const Migration Migrations[] = {
    {1, R"SQL(
CREATE TABLE IF NOT EXISTS settings (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS kinds (fpzl_dm TEXT PRIMARY KEY, fp_mc TEXT NOT NULL, position BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS taxpayers (nsrlsh TEXT PRIMARY KEY, nsr_mc TEXT NOT NULL, nsrsbh TEXT NOT NULL,
  swjg_dm TEXT NOT NULL, swjg_mc TEXT NOT NULL, ssgly_dm TEXT NOT NULL, payer_phone_fill TEXT NOT NULL,
  has_sub_users BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS users (nsrlsh TEXT NOT NULL REFERENCES taxpayers(nsrlsh), fyhh TEXT NOT NULL,
  password_hash TEXT NOT NULL, main_flag TEXT NOT NULL, key_flag_a TEXT NOT NULL, key_flag_b TEXT NOT NULL,
  sqfp_bj TEXT NOT NULL DEFAULT '1', PRIMARY KEY (nsrlsh, fyhh));
CREATE TABLE IF NOT EXISTS officers (user_name TEXT PRIMARY KEY, name TEXT NOT NULL, office_name TEXT NOT NULL,
  password_hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS certificates (nsrlsh TEXT NOT NULL REFERENCES taxpayers(nsrlsh), fyhh TEXT NOT NULL,
  issuer TEXT NOT NULL, taxid TEXT NOT NULL, serial TEXT NOT NULL, pem TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (nsrlsh, fyhh, issuer, serial));
CREATE TABLE IF NOT EXISTS stock (id {id}, nsrlsh TEXT NOT NULL, fyhh TEXT NOT NULL,
  fpzl_dm TEXT NOT NULL REFERENCES kinds(fpzl_dm), fp_dm TEXT NOT NULL, qshm BIGINT NOT NULL, zzhm BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS stock_owner ON stock (nsrlsh, fyhh);
CREATE TABLE IF NOT EXISTS limits (nsrlsh TEXT NOT NULL, fyhh TEXT NOT NULL,
  fpzl_dm TEXT NOT NULL REFERENCES kinds(fpzl_dm), kkje_fen BIGINT NOT NULL, dzzd_je_fen BIGINT NOT NULL,
  dyzjxk_je_fen BIGINT NOT NULL, ggy TEXT NOT NULL, sqfp_bj TEXT NOT NULL, xzkp_fen BIGINT NOT NULL DEFAULT 0,
  lxxk_fen BIGINT NOT NULL DEFAULT 0, PRIMARY KEY (nsrlsh, fyhh, fpzl_dm));
CREATE TABLE IF NOT EXISTS industries (id {id}, nsrlsh TEXT NOT NULL, hy_dm TEXT NOT NULL, mx_dm TEXT NOT NULL,
  UNIQUE (nsrlsh, hy_dm, mx_dm));
CREATE TABLE IF NOT EXISTS pictures (fpzl_dm TEXT PRIMARY KEY REFERENCES kinds(fpzl_dm), hex TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS invoices (kpjl_lsh TEXT PRIMARY KEY, nsrlsh TEXT NOT NULL, fyhh TEXT NOT NULL,
  fpzl_dm TEXT NOT NULL, ys_fp_dm TEXT NOT NULL, ys_fp_hm TEXT NOT NULL, jd_fp_dm TEXT NOT NULL,
  jd_fp_hm TEXT NOT NULL, kp_rq TEXT NOT NULL, jexx_fen BIGINT NOT NULL, packet {bytes} NOT NULL,
  UNIQUE (jd_fp_dm, jd_fp_hm));
CREATE INDEX IF NOT EXISTS invoices_printed ON invoices (fpzl_dm, ys_fp_dm, ys_fp_hm);
CREATE TABLE IF NOT EXISTS counters (name TEXT PRIMARY KEY, value BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS grants (nsrlsh TEXT NOT NULL, fpzl_dm TEXT NOT NULL, xkje_fen BIGINT NOT NULL,
  dyzjxk_fen BIGINT NOT NULL, PRIMARY KEY (nsrlsh, fpzl_dm));
CREATE TABLE IF NOT EXISTS offline_approval (nsrlsh TEXT NOT NULL, fyhh TEXT NOT NULL, fpzl_dm TEXT NOT NULL,
  xkzs BIGINT NOT NULL, dzzdje_fen BIGINT NOT NULL, xkje_lx_fen BIGINT NOT NULL, PRIMARY KEY (nsrlsh, fyhh, fpzl_dm));
CREATE TABLE IF NOT EXISTS ukeys (uid TEXT PRIMARY KEY, nsrlsh TEXT NOT NULL, fyhh TEXT NOT NULL, secret TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS ukey_stock (id {id}, uid TEXT NOT NULL REFERENCES ukeys(uid), fpzl_dm TEXT NOT NULL,
  fp_dm TEXT NOT NULL, qshm BIGINT NOT NULL, zzhm BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS invoice_signatures (kpjl_lsh TEXT PRIMARY KEY, ca_yz TEXT NOT NULL, ca_yq TEXT NOT NULL);
INSERT INTO kinds VALUES ('0000011', '澜州省地方税务局通用网络发票', 1) ON CONFLICT DO NOTHING;
INSERT INTO kinds VALUES ('0002011', '建筑业统一网络发票', 2) ON CONFLICT DO NOTHING;
INSERT INTO kinds VALUES ('0009011', '销售不动产统一网络发票', 3) ON CONFLICT DO NOTHING;
INSERT INTO kinds VALUES ('0003011', '澜州省保险业统一网络发票（两联）', 4) ON CONFLICT DO NOTHING;
INSERT INTO kinds VALUES ('0003012', '澜州省保险业统一网络发票（单联）', 5) ON CONFLICT DO NOTHING;
)SQL"},
    // A printed NO. is issued once, whatever runs at the same time.
    {2, R"SQL(
DROP INDEX IF EXISTS invoices_printed;
CREATE UNIQUE INDEX IF NOT EXISTS invoices_printed_no ON invoices (fpzl_dm, ys_fp_dm, ys_fp_hm);
)SQL"},
    // Failed logins, per user and per client address, seen by every process.
    {3, R"SQL(
CREATE TABLE IF NOT EXISTS login_failures (subject TEXT PRIMARY KEY, failures BIGINT NOT NULL,
  last_failure BIGINT NOT NULL, locked_until BIGINT NOT NULL);
)SQL"},
    // The CA certificates that signers must chain to.
    {4, R"SQL(
CREATE TABLE IF NOT EXISTS trusted_cas (id {id}, pem TEXT NOT NULL);
)SQL"},
    // Keys of two taxpayers of one area and kind may derive the same machine-printed code and
    // number offline: only the printed NO. names one invoice.
    {5, R"SQL(
ALTER TABLE invoices DROP CONSTRAINT IF EXISTS invoices_jd_fp_dm_jd_fp_hm_key;
CREATE INDEX IF NOT EXISTS invoices_machine_no ON invoices (jd_fp_dm, jd_fp_hm);
)SQL",
     R"SQL(
CREATE TABLE invoices_v5 (kpjl_lsh TEXT PRIMARY KEY, nsrlsh TEXT NOT NULL, fyhh TEXT NOT NULL,
  fpzl_dm TEXT NOT NULL, ys_fp_dm TEXT NOT NULL, ys_fp_hm TEXT NOT NULL, jd_fp_dm TEXT NOT NULL,
  jd_fp_hm TEXT NOT NULL, kp_rq TEXT NOT NULL, jexx_fen BIGINT NOT NULL, packet BLOB NOT NULL);
INSERT INTO invoices_v5 SELECT * FROM invoices;
DROP TABLE invoices;
ALTER TABLE invoices_v5 RENAME TO invoices;
CREATE UNIQUE INDEX invoices_printed_no ON invoices (fpzl_dm, ys_fp_dm, ys_fp_hm);
CREATE INDEX invoices_machine_no ON invoices (jd_fp_dm, jd_fp_hm);
)SQL"},
    // What the bureau sealed for each key, what an upload counted against it, and the offline
    // records it refused, kept for the tax office.
    {6, R"SQL(
ALTER TABLE ukey_stock ADD COLUMN sealed_on TEXT NOT NULL DEFAULT '';
CREATE TABLE IF NOT EXISTS ukey_approvals (id {id}, uid TEXT NOT NULL REFERENCES ukeys(uid),
  fpzl_dm TEXT NOT NULL, xkzs BIGINT NOT NULL, dzzdje_fen BIGINT NOT NULL, xkje_lx_fen BIGINT NOT NULL,
  kkje_fen BIGINT NOT NULL, sealed_on TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS ukey_approvals_key ON ukey_approvals (uid, fpzl_dm);
CREATE TABLE IF NOT EXISTS offline_receipts (kpjl_lsh TEXT PRIMARY KEY,
  approval_id BIGINT NOT NULL REFERENCES ukey_approvals(id), jexx_fen BIGINT NOT NULL);
CREATE INDEX IF NOT EXISTS offline_receipts_approval ON offline_receipts (approval_id);
CREATE TABLE IF NOT EXISTS refused_offline_records (kpjl_lsh TEXT PRIMARY KEY, nsrlsh TEXT NOT NULL,
  fyhh TEXT NOT NULL, fpzl_dm TEXT NOT NULL, ys_fp_dm TEXT NOT NULL, ys_fp_hm TEXT NOT NULL, kp_rq TEXT NOT NULL,
  jexx_fen BIGINT NOT NULL, reason TEXT NOT NULL, received_on TEXT NOT NULL, record {bytes} NOT NULL);
)SQL"},
};

// Replaces every {id} and {bytes} placeholder with the dialect's type: an identity BIGINT key or
// an AUTOINCREMENT INTEGER key, and BYTEA or BLOB.
std::string Dialected(const std::string& sql, SqlDialect dialect)
{
    const bool pg = dialect == SqlDialect::Postgres;
    const std::pair<std::string, std::string> tokens[] = {
        {"{id}", pg ? "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY" : "INTEGER PRIMARY KEY AUTOINCREMENT"},
        {"{bytes}", pg ? "BYTEA" : "BLOB"},
    };
    std::string out = sql;
    for (const auto& [token, text] : tokens) {
        // The search resumes after the inserted text, so replaced text is never searched again;
        // each token is replaced everywhere before the next token.
        for (std::size_t at = out.find(token); at != std::string::npos; at = out.find(token, at + text.size()))
            out.replace(at, token.size(), text);
    }
    return out;
}

bool HasTable(SqlConnection& c, const std::string& table)
{
    // Reads SQLite's catalogue, so it is reached only on an SQLite connection; Migrate checks the
    // dialect first.
    return !c.Query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = :t", {{":t", table}}).empty();
}

bool HasColumn(SqlConnection& c, const std::string& table, const std::string& column)
{
    return !c.Query("SELECT 1 FROM pragma_table_info(:t) WHERE name = :c", {{":t", table}, {":c", column}}).empty();
}

// An SQLite state made before versions were recorded, by the first migration's tables: the
// columns that came later, and the grants its users' limits already add up to.
void AdoptOlderState(SqlConnection& c)
{
    // Each later column is added only when missing, so a database that already gained some of them
    // is still accepted; the defaults fill existing rows.
    if (!HasColumn(c, "certificates", "pem"))
        c.Exec("ALTER TABLE certificates ADD COLUMN pem TEXT NOT NULL DEFAULT ''");
    if (!HasColumn(c, "users", "sqfp_bj"))
        c.Exec("ALTER TABLE users ADD COLUMN sqfp_bj TEXT NOT NULL DEFAULT '1'");
    if (!HasColumn(c, "limits", "xzkp_fen")) {
        // Nothing counts as issued yet: the remaining amount is the whole monthly limit and increase.
        c.Exec("ALTER TABLE limits ADD COLUMN xzkp_fen INTEGER NOT NULL DEFAULT 0");
        c.Exec("ALTER TABLE limits ADD COLUMN lxxk_fen INTEGER NOT NULL DEFAULT 0");
        // For example, a row with kkje_fen 10000 and dyzjxk_je_fen 2000 gets xzkp_fen 8000.
        c.Exec("UPDATE limits SET xzkp_fen = kkje_fen - dyzjxk_je_fen");
    }
    // One grant per taxpayer and kind sums the limits of all its users: two users with xzkp_fen
    // 8000 and 5000 give xkje_fen 13000. A grant that already exists is kept. The WHERE true lets
    // SQLite parse ON CONFLICT after an INSERT … SELECT.
    c.Exec("INSERT INTO grants SELECT nsrlsh, fpzl_dm, SUM(xzkp_fen), SUM(dyzjxk_je_fen) FROM limits WHERE true"
           " GROUP BY nsrlsh, fpzl_dm ON CONFLICT DO NOTHING");
}

// What a new state starts with; a setting an older state already holds stays.
void AddDefaultSettings(SqlConnection& c)
{
    // schema_version is only a stored setting; Migrate itself reads nothing but schema_versions.
    const std::pair<const char*, std::string> defaults[] = {
        {"program_version", VersionText()}, {"schema_version", "3.6"},   {"program_url", ""},
        {"dbm_url", ""},                    {"bulletin_mark", "1"},      {"bulletin_title", "通知"},
        {"bulletin_text", "暂无通知。"},
    };
    // ON CONFLICT DO NOTHING keeps any value already stored, so an older database keeps its own
    // program_version, bulletin and URLs.
    for (const auto& [name, value] : defaults)
        c.Exec("INSERT INTO settings VALUES (:n, :v) ON CONFLICT (name) DO NOTHING", {{":n", name}, {":v", value}});
}

std::string Now()
{
    // Seconds since the epoch of the system clock, as decimal text, for
    // schema_versions.applied_at.
    return std::to_string(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

} // namespace

void BureauSchema::Migrate(SqlConnection& c)
{
    // Reading the applied versions, running the missing steps and recording them all belong to one
    // transaction, committed only after the last step.
    SqlTransaction tx(c);
    // The lock is taken before schema_versions is read, so the applied set is read and extended
    // under the same lock.
    c.LockExclusively();
    // This must be decided before the next line creates schema_versions: an SQLite database with
    // settings but no schema_versions predates version records. A PostgreSQL database never counts
    // as older.
    const bool older = c.Dialect() == SqlDialect::Sqlite && HasTable(c, "settings") && !HasTable(c, "schema_versions");
    c.ExecScript("CREATE TABLE IF NOT EXISTS schema_versions (version BIGINT PRIMARY KEY, applied_at TEXT NOT NULL)");
    std::set<std::int64_t> applied;
    // A fresh database has no recorded versions, so every migration runs.
    for (const StoreRow& r : c.Query("SELECT version FROM schema_versions"))
        applied.insert(r.Integer("version"));
    for (const Migration& m : Migrations) {
        if (applied.count(m.version))
            continue;
        const bool sqlite = c.Dialect() == SqlDialect::Sqlite;
        // A step with SQLite-only text uses that text on SQLite, and placeholders are replaced
        // either way. Migration 5, for example, drops the unique constraint on PostgreSQL but
        // rebuilds invoices on SQLite, where copying with SELECT * relies on invoices_v5 keeping
        // the old column order.
        c.ExecScript(Dialected(sqlite && m.sqliteSql ? m.sqliteSql : m.sql, c.Dialect()));
        // The older-state upgrade must follow migration 1's script: IF NOT EXISTS left the old
        // tables untouched but created any that were missing, so grants exists before
        // AdoptOlderState fills it.
        if (m.version == 1) {
            if (older)
                AdoptOlderState(c);
            AddDefaultSettings(c);
        }
        // Each version is recorded in the same transaction as its script, so it is marked applied
        // together with its changes.
        c.Exec("INSERT INTO schema_versions VALUES (:v, :t)", {{":v", std::int64_t{m.version}}, {":t", Now()}});
    }
    tx.Commit();
}

const std::vector<std::string>& BureauSchema::Tables()
{
    // Every table the migrations leave behind, in the order they create them, without
    // schema_versions.
    static const std::vector<std::string> tables{
        "settings", "kinds",      "taxpayers",  "users",          "officers", "certificates",     "stock",
        "limits",   "industries", "pictures",   "invoices",       "counters", "grants",           "offline_approval",
        "ukeys",    "ukey_stock", "invoice_signatures", "login_failures", "trusted_cas", "ukey_approvals",
        "offline_receipts", "refused_offline_records"};
    return tables;
}

} // namespace kvnt::bureau
