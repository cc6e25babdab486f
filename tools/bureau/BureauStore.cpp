/*
 * Stores and reads the bureau's records through named-parameter SQL on one SqlConnection. The same
 * statements serve SQLite and PostgreSQL, except in LockTaxpayer and Next, which branch on the
 * dialect. Invoice stock is kept as inclusive number ranges, which ConsumeNumber trims or splits
 * as numbers are used. Per-user limits carry a remaining amount that ReduceRemaining and
 * SetAllocation adjust inside SQL. RecordGrants sums the limits into per-taxpayer grants, which
 * TaxpayerLimits reads back in the shape of KindLimits. Adds written with ON CONFLICT replace or
 * keep the existing row instead of failing. Amounts are integers in fen.
 */
#include "BureauStore.h"

#include <algorithm>
#include <cctype>

namespace kvnt::bureau {
namespace {

// Columns are read by name, so any query fed to this must use these column names or aliases, as
// TaxpayerLimits does.
KindLimits LimitsFrom(const StoreRow& row)
{
    KindLimits l;
    l.kind = row.Text("fpzl_dm");
    l.kindName = row.Text("fp_mc");
    l.remainingFen = row.Integer("kkje_fen");
    l.singleMaxFen = row.Integer("dzzd_je_fen");
    l.monthIncreaseFen = row.Integer("dyzjxk_je_fen");
    l.advert = row.Text("ggy");
    l.enabled = row.Text("sqfp_bj");
    l.monthlyFen = row.Integer("xzkp_fen");
    l.offlineFen = row.Integer("lxxk_fen");
    return l;
}

// A switched-off user may issue no kind.
const char* const UserLimitsQuery =
    "SELECT l.fpzl_dm, k.fp_mc, l.kkje_fen, l.dzzd_je_fen, l.dyzjxk_je_fen, l.ggy, l.xzkp_fen, l.lxxk_fen,"
    " CASE WHEN u.sqfp_bj = '1' THEN l.sqfp_bj ELSE '0' END AS sqfp_bj"
    " FROM limits l JOIN kinds k USING (fpzl_dm) JOIN users u USING (nsrlsh, fyhh)"
    " WHERE l.nsrlsh = :n AND l.fyhh = :f";

UserAccount UserFrom(const StoreRow& r)
{
    // The values go in positionally and must follow UserAccount's member order.
    return UserAccount{r.Text("nsrlsh"),     r.Text("fyhh"),       r.Text("password_hash"), r.Text("main_flag"),
                       r.Text("key_flag_a"), r.Text("key_flag_b"), r.Text("sqfp_bj")};
}

} // namespace

// FOR UPDATE holds the taxpayer row until the surrounding transaction ends, so commands on one
// taxpayer run one after another. Called outside a transaction, it would release the lock at once.
void BureauStore::LockTaxpayer(const std::string& nsrlsh)
{
    // SQLite has no row locks: the transaction's BEGIN IMMEDIATE already holds every writer off.
    if (db_.Dialect() == SqlDialect::Postgres)
        db_.Query("SELECT nsrlsh FROM taxpayers WHERE nsrlsh = :n FOR UPDATE", {{":n", nsrlsh}});
}

bool BureauStore::IsEmpty()
{
    // True only when both taxpayers and officers are empty; LIMIT 1 stops at the first row found
    // in either.
    return db_.Query("SELECT 1 FROM taxpayers UNION ALL SELECT 1 FROM officers LIMIT 1").empty();
}

void BureauStore::AddTaxpayer(const Taxpayer& t)
{
    // The VALUES list has no column names, so its order must match the taxpayers table's column
    // order.
    db_.Exec("INSERT INTO taxpayers VALUES (:nsrlsh, :name, :sbh, :swjg, :swjgmc, :ssgly, :phone, :sub)",
             {{":nsrlsh", t.nsrlsh}, {":name", t.name}, {":sbh", t.taxNumber}, {":swjg", t.officeCode},
              {":swjgmc", t.officeName}, {":ssgly", t.officerCode}, {":phone", t.payerPhoneFill},
              {":sub", std::int64_t{t.hasSubUsers ? 1 : 0}}});
}

std::optional<Taxpayer> BureauStore::FindTaxpayer(const std::string& nsrlsh)
{
    auto rows = db_.Query("SELECT * FROM taxpayers WHERE nsrlsh = :n", {{":n", nsrlsh}});
    if (rows.empty())
        return std::nullopt;
    const StoreRow& r = rows.front();
    // has_sub_users is stored as 1 or 0; any nonzero value reads as true.
    return Taxpayer{r.Text("nsrlsh"),   r.Text("nsr_mc"),           r.Text("nsrsbh"),
                    r.Text("swjg_dm"),  r.Text("swjg_mc"),          r.Text("ssgly_dm"),
                    r.Text("payer_phone_fill"), r.Integer("has_sub_users") != 0};
}

void BureauStore::AddUser(const UserAccount& u)
{
    db_.Exec("INSERT INTO users (nsrlsh, fyhh, password_hash, main_flag, key_flag_a, key_flag_b, sqfp_bj)"
             " VALUES (:n, :f, :h, :m, :a, :b, :s)",
             {{":n", u.nsrlsh}, {":f", u.fyhh}, {":h", u.passwordHash}, {":m", u.mainFlag},
              {":a", u.keyFlagA}, {":b", u.keyFlagB}, {":s", u.invoicing}});
}

std::optional<UserAccount> BureauStore::FindUser(const std::string& nsrlsh, const std::string& fyhh)
{
    auto rows = db_.Query("SELECT * FROM users WHERE nsrlsh = :n AND fyhh = :f", {{":n", nsrlsh}, {":f", fyhh}});
    if (rows.empty())
        return std::nullopt;
    return UserFrom(rows.front());
}

std::vector<UserAccount> BureauStore::Users(const std::string& nsrlsh)
{
    std::vector<UserAccount> out;
    for (const StoreRow& r : db_.Query("SELECT * FROM users WHERE nsrlsh = :n ORDER BY fyhh", {{":n", nsrlsh}}))
        out.push_back(UserFrom(r));
    return out;
}

void BureauStore::SetInvoicing(const std::string& nsrlsh, const std::string& fyhh, bool on)
{
    // The flag is stored as the text "1" or "0", which the limits query compares with '1'.
    db_.Exec("UPDATE users SET sqfp_bj = :s WHERE nsrlsh = :n AND fyhh = :f",
             {{":s", on ? "1" : "0"}, {":n", nsrlsh}, {":f", fyhh}});
}

void BureauStore::SetUserPasswordHash(const std::string& nsrlsh, const std::string& fyhh, const std::string& hash)
{
    db_.Exec("UPDATE users SET password_hash = :h WHERE nsrlsh = :n AND fyhh = :f",
             {{":h", hash}, {":n", nsrlsh}, {":f", fyhh}});
}

void BureauStore::AddOfficer(const Officer& o)
{
    db_.Exec("INSERT INTO officers VALUES (:u, :n, :o, :h)",
             {{":u", o.userName}, {":n", o.name}, {":o", o.officeName}, {":h", o.passwordHash}});
}

std::optional<Officer> BureauStore::FindOfficer(const std::string& userName)
{
    auto rows = db_.Query("SELECT * FROM officers WHERE user_name = :u", {{":u", userName}});
    if (rows.empty())
        return std::nullopt;
    const StoreRow& r = rows.front();
    return Officer{r.Text("user_name"), r.Text("name"), r.Text("office_name"), r.Text("password_hash")};
}

void BureauStore::RegisterCertificate(const Certificate& c)
{
    // Registering the same (nsrlsh, fyhh, issuer, serial) again replaces taxid and pem instead of
    // failing.
    db_.Exec("INSERT INTO certificates (nsrlsh, fyhh, issuer, taxid, serial, pem) VALUES (:n, :f, :i, :t, :s, :p)"
             " ON CONFLICT (nsrlsh, fyhh, issuer, serial) DO UPDATE SET taxid = excluded.taxid, pem = excluded.pem",
             {{":n", c.nsrlsh}, {":f", c.fyhh}, {":i", c.issuer}, {":t", c.taxNumber}, {":s", c.serial},
              {":p", c.pem}});
}

bool BureauStore::CertificateRegistered(const std::string& nsrlsh, const std::string& fyhh,
                                        const std::string& issuer, const std::string& taxNumber,
                                        const std::string& serial)
{
    // An empty fyhh matches a certificate of any user of the taxpayer. The taxid must match too.
    auto rows = db_.Query("SELECT 1 FROM certificates WHERE nsrlsh = :n AND (:f = '' OR fyhh = :f)"
                          " AND issuer = :i AND taxid = :t AND serial = :s",
                          {{":n", nsrlsh}, {":f", fyhh}, {":i", issuer}, {":t", taxNumber}, {":s", serial}});
    return !rows.empty();
}

std::string BureauStore::CertificatePem(const std::string& nsrlsh, const std::string& fyhh, const std::string& issuer,
                                        const std::string& taxNumber, const std::string& serial)
{
    // Rows without a PEM are skipped, and "" comes back when none is left.
    auto rows = db_.Query("SELECT pem FROM certificates WHERE nsrlsh = :n AND (:f = '' OR fyhh = :f)"
                          " AND issuer = :i AND taxid = :t AND serial = :s AND pem <> '' LIMIT 1",
                          {{":n", nsrlsh}, {":f", fyhh}, {":i", issuer}, {":t", taxNumber}, {":s", serial}});
    return rows.empty() ? std::string() : rows.front().Text("pem");
}

std::string BureauStore::KindName(const std::string& kind)
{
    // An unknown kind gives "".
    auto rows = db_.Query("SELECT fp_mc FROM kinds WHERE fpzl_dm = :k", {{":k", kind}});
    return rows.empty() ? std::string() : rows.front().Text("fp_mc");
}

void BureauStore::AddStockRange(const std::string& nsrlsh, const std::string& fyhh, const StockRange& r)
{
    db_.Exec("INSERT INTO stock (nsrlsh, fyhh, fpzl_dm, fp_dm, qshm, zzhm) VALUES (:n, :f, :k, :c, :q, :z)",
             {{":n", nsrlsh}, {":f", fyhh}, {":k", r.kind}, {":c", r.code}, {":q", r.first}, {":z", r.last}});
}

std::vector<StockRange> BureauStore::Stock(const std::string& nsrlsh, const std::string& fyhh)
{
    std::vector<StockRange> out;
    // The join with kinds drops stock rows whose kind is not listed; ordering by id returns ranges
    // in insertion order.
    for (const StoreRow& r : db_.Query("SELECT s.*, k.fp_mc FROM stock s JOIN kinds k USING (fpzl_dm)"
                                       " WHERE s.nsrlsh = :n AND s.fyhh = :f ORDER BY s.id",
                                       {{":n", nsrlsh}, {":f", fyhh}}))
        out.push_back({r.Text("fpzl_dm"), r.Text("fp_mc"), r.Text("fp_dm"), r.Integer("qshm"), r.Integer("zzhm")});
    return out;
}

std::vector<HeldRange> BureauStore::TaxpayerStock(const std::string& nsrlsh)
{
    std::vector<HeldRange> out;
    for (const StoreRow& r : db_.Query("SELECT s.*, k.fp_mc FROM stock s JOIN kinds k USING (fpzl_dm)"
                                       " WHERE s.nsrlsh = :n ORDER BY s.id",
                                       {{":n", nsrlsh}}))
        out.push_back({r.Integer("id"), r.Text("fyhh"),
                       {r.Text("fpzl_dm"), r.Text("fp_mc"), r.Text("fp_dm"), r.Integer("qshm"), r.Integer("zzhm")}});
    return out;
}

// The id comes from TaxpayerStock.
void BureauStore::DeleteStockRow(std::int64_t id)
{
    db_.Exec("DELETE FROM stock WHERE id = :id", {{":id", id}});
}

bool BureauStore::NumberInStock(const std::string& nsrlsh, const std::string& fyhh, const std::string& kind,
                                const std::string& code, std::int64_t number)
{
    // Ranges include both ends: 101–200 holds both 101 and 200.
    return !db_.Query("SELECT 1 FROM stock WHERE nsrlsh = :n AND fyhh = :f AND fpzl_dm = :k AND fp_dm = :c"
                      " AND qshm <= :b AND :b <= zzhm",
                      {{":n", nsrlsh}, {":f", fyhh}, {":k", kind}, {":c", code}, {":b", number}})
                .empty();
}

void BureauStore::ConsumeNumber(const std::string& nsrlsh, const std::string& fyhh, const std::string& kind,
                                const std::string& code, std::int64_t number)
{
    const SqlParams owner{{":n", nsrlsh}, {":f", fyhh}, {":k", kind}, {":c", code}, {":b", number}};
    // Each matching range is cut. For the range 101–200: 101 leaves 102–200, 200 leaves 101–199,
    // and 150 leaves 101–149 plus a new row 151–200. A range of only 150 is deleted.
    for (const StoreRow& r : db_.Query("SELECT id, qshm, zzhm FROM stock WHERE nsrlsh = :n AND fyhh = :f"
                                       " AND fpzl_dm = :k AND fp_dm = :c AND qshm <= :b AND :b <= zzhm ORDER BY id",
                                       owner)) {
        const std::int64_t id = r.Integer("id"), first = r.Integer("qshm"), last = r.Integer("zzhm");
        if (first == last) {
            db_.Exec("DELETE FROM stock WHERE id = :id", {{":id", id}});
        } else if (number == last) {
            db_.Exec("UPDATE stock SET zzhm = :z WHERE id = :id", {{":z", number - 1}, {":id", id}});
        } else if (number == first) {
            db_.Exec("UPDATE stock SET qshm = :q WHERE id = :id", {{":q", number + 1}, {":id", id}});
        } else {
            db_.Exec("UPDATE stock SET zzhm = :z WHERE id = :id", {{":z", number - 1}, {":id", id}});
            // The split-off upper part becomes a new row with a larger id, so it sorts after the
            // ranges already held.
            AddStockRange(nsrlsh, fyhh, {kind, "", code, number + 1, last});
        }
    }
}

void BureauStore::SetLimits(const std::string& nsrlsh, const std::string& fyhh, const KindLimits& l)
{
    // The upsert is keyed on (nsrlsh, fyhh, fpzl_dm); a second call overwrites every amount and
    // flag of that kind.
    db_.Exec("INSERT INTO limits (nsrlsh, fyhh, fpzl_dm, kkje_fen, dzzd_je_fen, dyzjxk_je_fen, ggy, sqfp_bj,"
             " xzkp_fen, lxxk_fen) VALUES (:n, :f, :k, :kk, :dz, :dy, :g, :s, :xz, :lx)"
             " ON CONFLICT (nsrlsh, fyhh, fpzl_dm) DO UPDATE SET kkje_fen = excluded.kkje_fen,"
             " dzzd_je_fen = excluded.dzzd_je_fen, dyzjxk_je_fen = excluded.dyzjxk_je_fen, ggy = excluded.ggy,"
             " sqfp_bj = excluded.sqfp_bj, xzkp_fen = excluded.xzkp_fen, lxxk_fen = excluded.lxxk_fen",
             {{":n", nsrlsh}, {":f", fyhh}, {":k", l.kind}, {":kk", l.remainingFen}, {":dz", l.singleMaxFen},
              {":dy", l.monthIncreaseFen}, {":g", l.advert}, {":s", l.enabled}, {":xz", l.monthlyFen},
              {":lx", l.offlineFen}});
}

std::vector<KindLimits> BureauStore::Limits(const std::string& nsrlsh, const std::string& fyhh)
{
    std::vector<KindLimits> out;
    for (const StoreRow& r :
         db_.Query(std::string(UserLimitsQuery) + " ORDER BY k.position", {{":n", nsrlsh}, {":f", fyhh}}))
        out.push_back(LimitsFrom(r));
    return out;
}

std::optional<KindLimits> BureauStore::LimitsOf(const std::string& nsrlsh, const std::string& fyhh,
                                                const std::string& kind)
{
    // The extra condition relies on UserLimitsQuery ending in its WHERE clause.
    auto rows = db_.Query(std::string(UserLimitsQuery) + " AND l.fpzl_dm = :k",
                          {{":n", nsrlsh}, {":f", fyhh}, {":k", kind}});
    if (rows.empty())
        return std::nullopt;
    return LimitsFrom(rows.front());
}

void BureauStore::ReduceRemaining(const std::string& nsrlsh, const std::string& fyhh, const std::string& kind,
                                  std::int64_t fen)
{
    // The subtraction happens in SQL, so two reductions in flight cannot overwrite each other with
    // a stale value.
    db_.Exec("UPDATE limits SET kkje_fen = kkje_fen - :a WHERE nsrlsh = :n AND fyhh = :f AND fpzl_dm = :k",
             {{":a", fen}, {":n", nsrlsh}, {":f", fyhh}, {":k", kind}});
}

std::vector<KindLimits> BureauStore::TaxpayerLimits(const std::string& nsrlsh)
{
    std::vector<KindLimits> out;
    // Gives one row per kind for the whole taxpayer. Both the remaining and the monthly amount
    // come from the grant total. The single-invoice maximum is the largest among users, and
    // enabled is '1' if any user has it. The advert is the smallest text among users, and the
    // offline amount is 0. Only kinds that both a grant and a user limit cover appear.
    for (const StoreRow& r : db_.Query(
             "SELECT g.fpzl_dm, k.fp_mc, g.xkje_fen AS kkje_fen, g.xkje_fen AS xzkp_fen,"
             " g.dyzjxk_fen AS dyzjxk_je_fen, MAX(l.dzzd_je_fen) AS dzzd_je_fen, MIN(l.ggy) AS ggy,"
             " MAX(l.sqfp_bj) AS sqfp_bj, 0 AS lxxk_fen"
             " FROM grants g JOIN kinds k USING (fpzl_dm) JOIN limits l USING (nsrlsh, fpzl_dm) WHERE g.nsrlsh = :n"
             " GROUP BY g.fpzl_dm, k.fp_mc, k.position, g.xkje_fen, g.dyzjxk_fen ORDER BY k.position",
             {{":n", nsrlsh}}))
        out.push_back(LimitsFrom(r));
    return out;
}

void BureauStore::SetAllocation(const std::string& nsrlsh, const std::string& fyhh, const std::string& kind,
                                std::int64_t monthlyFen, std::int64_t increaseFen)
{
    // Remaining moves by each allocation's change: with kkje 700, a monthly change from 1000 to
    // 1500 and an increase change from 200 to 100 give 700 + 500 − 100 = 1100.
    db_.Exec("UPDATE limits SET kkje_fen = kkje_fen + (:xz - xzkp_fen) + (:dy - dyzjxk_je_fen), xzkp_fen = :xz,"
             " dyzjxk_je_fen = :dy WHERE nsrlsh = :n AND fyhh = :f AND fpzl_dm = :k",
             {{":xz", monthlyFen}, {":dy", increaseFen}, {":n", nsrlsh}, {":f", fyhh}, {":k", kind}});
}

void BureauStore::RecordGrants(const std::string& nsrlsh)
{
    // Sums each kind over all of the taxpayer's users and replaces the earlier totals. The
    // selected columns must follow the grants table's column order.
    db_.Exec("INSERT INTO grants SELECT nsrlsh, fpzl_dm, SUM(xzkp_fen), SUM(dyzjxk_je_fen) FROM limits"
             " WHERE nsrlsh = :n GROUP BY nsrlsh, fpzl_dm"
             " ON CONFLICT (nsrlsh, fpzl_dm) DO UPDATE SET xkje_fen = excluded.xkje_fen, dyzjxk_fen = excluded.dyzjxk_fen",
             {{":n", nsrlsh}});
}

std::vector<Grant> BureauStore::Grants(const std::string& nsrlsh)
{
    std::vector<Grant> out;
    for (const StoreRow& r : db_.Query("SELECT g.* FROM grants g JOIN kinds k USING (fpzl_dm) WHERE g.nsrlsh = :n"
                                       " ORDER BY k.position",
                                       {{":n", nsrlsh}}))
        out.push_back({r.Text("fpzl_dm"), r.Integer("xkje_fen"), r.Integer("dyzjxk_fen")});
    return out;
}

void BureauStore::AddIndustry(const std::string& nsrlsh, const Industry& i)
{
    // A row that would break any unique constraint is silently left out.
    db_.Exec("INSERT INTO industries (nsrlsh, hy_dm, mx_dm) VALUES (:n, :h, :m) ON CONFLICT DO NOTHING",
             {{":n", nsrlsh}, {":h", i.code}, {":m", i.detail}});
}

std::vector<Industry> BureauStore::Industries(const std::string& nsrlsh)
{
    std::vector<Industry> out;
    for (const StoreRow& r :
         db_.Query("SELECT hy_dm, mx_dm FROM industries WHERE nsrlsh = :n ORDER BY id", {{":n", nsrlsh}}))
        out.push_back({r.Text("hy_dm"), r.Text("mx_dm")});
    return out;
}

void BureauStore::SetPicture(const Picture& p)
{
    // One picture per kind; a new one replaces the old hex.
    db_.Exec("INSERT INTO pictures VALUES (:k, :h) ON CONFLICT (fpzl_dm) DO UPDATE SET hex = excluded.hex",
             {{":k", p.kind}, {":h", p.hex}});
}

std::vector<Picture> BureauStore::Pictures()
{
    std::vector<Picture> out;
    // Pictures whose kind is not in kinds are left out.
    for (const StoreRow& r : db_.Query("SELECT p.fpzl_dm, p.hex FROM pictures p JOIN kinds k USING (fpzl_dm)"
                                       " ORDER BY k.position"))
        out.push_back({r.Text("fpzl_dm"), r.Text("hex")});
    return out;
}

std::int64_t BureauStore::NextCounter(const std::string& name)
{
    // A plain counter has floor 0, so its first value is 1.
    return Next(name, "SELECT 0 AS floor", {});
}

std::int64_t BureauStore::NextMachineNumber(const std::string& machineCode)
{
    // A code's numbers go on above those of the invoices kept before its counter existed.
    return Next("jd_fp_hm:" + machineCode,
                "SELECT COALESCE(MAX(CAST(jd_fp_hm AS BIGINT)), 0) AS floor FROM invoices WHERE jd_fp_dm = :c",
                {{":c", machineCode}});
}

std::int64_t BureauStore::Next(const std::string& name, const std::string& floorSql, const SqlParams& floorParams)
{
    // On SQLite one upsert both starts the counter at floor + 1 and increments it later, under the
    // writer lock the transaction already holds. The "WHERE true" is there because SQLite needs a
    // WHERE clause to parse ON CONFLICT after a SELECT.
    if (db_.Dialect() == SqlDialect::Sqlite) {
        SqlParams params = floorParams;
        params.emplace_back(":n", name);
        return db_.Query("INSERT INTO counters (name, value) SELECT :n, floor + 1 FROM (" + floorSql +
                             ") AS f WHERE true ON CONFLICT (name) DO UPDATE SET value = counters.value + 1"
                             " RETURNING value",
                         params)
            .front()
            .Integer("value");
    }
    // Letters and digits are lowercased and every other character becomes '_': "jd_fp_hm:ABC-1"
    // gives "counter_jd_fp_hm_abc_1".
    std::string sequence = "counter_";
    for (char c : name)
        sequence += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '_';
    // Looks the sequence up in the current schema only, where CREATE SEQUENCE without a schema
    // name would also put it.
    if (db_.Query("SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace"
                  " WHERE c.relname = :s AND c.relkind = 'S' AND n.nspname = current_schema()",
                  {{":s", sequence}})
            .empty()) {
        // A second command creating it at the same time ends in a StoreConflict and runs again.
        const auto row = db_.Query("SELECT value FROM counters WHERE name = :n", {{":n", name}});
        const std::int64_t floor = db_.Query(floorSql, floorParams).front().Integer("floor");
        db_.ExecScript("CREATE SEQUENCE " + sequence);
        // Starts above both the floor and any value the counters table holds for the name. Because
        // of false, the next nextval returns exactly that value: with floor 57 and a stored 60,
        // the first number is 61.
        db_.Query("SELECT setval(:s, :v, false)",
                  {{":s", sequence}, {":v", std::max(floor, row.empty() ? 0 : row.front().Integer("value")) + 1}});
    }
    // nextval is not undone when the transaction rolls back, so a retried command can leave a gap
    // in the numbers.
    return db_.Query("SELECT nextval(:s) AS value", {{":s", sequence}}).front().Integer("value");
}

void BureauStore::AddInvoice(const IssuedInvoice& i)
{
    // Positional insert in the invoices column order; the packet is bound as bytes through
    // SqlBytes.
    db_.Exec("INSERT INTO invoices VALUES (:l, :n, :f, :k, :yd, :yh, :jd, :jh, :d, :a, :p)",
             {{":l", i.kpjlLsh}, {":n", i.nsrlsh}, {":f", i.fyhh}, {":k", i.kind}, {":yd", i.printedCode},
              {":yh", i.printedNumber}, {":jd", i.machineCode}, {":jh", i.machineNumber}, {":d", i.issueDate},
              {":a", i.amountFen}, {":p", SqlBytes{i.packet}}});
}

std::optional<IssuedInvoice> BureauStore::FindInvoice(const std::string& nsrlsh, const std::string& kind,
                                                      const std::string& code, const std::string& number, bool machine)
{
    // machine selects the jd_* code and number columns, and otherwise the printed ys_* ones.
    const char* sql = machine ? "SELECT * FROM invoices WHERE nsrlsh = :n AND fpzl_dm = :k AND jd_fp_dm = :c"
                                " AND jd_fp_hm = :h"
                              : "SELECT * FROM invoices WHERE nsrlsh = :n AND fpzl_dm = :k AND ys_fp_dm = :c"
                                " AND ys_fp_hm = :h";
    auto rows = db_.Query(sql, {{":n", nsrlsh}, {":k", kind}, {":c", code}, {":h", number}});
    if (rows.empty())
        return std::nullopt;
    const StoreRow& r = rows.front();
    return IssuedInvoice{r.Text("kpjl_lsh"), r.Text("nsrlsh"),   r.Text("fyhh"),     r.Text("fpzl_dm"),
                         r.Text("ys_fp_dm"), r.Text("ys_fp_hm"), r.Text("jd_fp_dm"), r.Text("jd_fp_hm"),
                         r.Text("kp_rq"),    r.Integer("jexx_fen"), r.Text("packet")};
}

std::string BureauStore::Setting(const std::string& name)
{
    // A missing setting and an empty stored value both read as "".
    auto rows = db_.Query("SELECT value FROM settings WHERE name = :n", {{":n", name}});
    return rows.empty() ? std::string() : rows.front().Text("value");
}

void BureauStore::SetSetting(const std::string& name, const std::string& value)
{
    db_.Exec("INSERT INTO settings VALUES (:n, :v) ON CONFLICT (name) DO UPDATE SET value = excluded.value",
             {{":n", name}, {":v", value}});
}

std::string BureauStore::InitialSetting(const std::string& name, const std::string& value)
{
    // The first value stored wins. The result is the stored value, which equals value only if the
    // name was new.
    db_.Exec("INSERT INTO settings VALUES (:n, :v) ON CONFLICT (name) DO NOTHING", {{":n", name}, {":v", value}});
    return Setting(name);
}

} // namespace kvnt::bureau
