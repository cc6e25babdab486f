#pragma once
#include "SqlConnection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvnt::bureau {

struct Taxpayer {
    std::string nsrlsh;
    std::string name;           // NSR_MC
    std::string taxNumber;      // NSRSBH
    std::string officeCode;     // SWJG_DM
    std::string officeName;     // SWJG_MC
    std::string officerCode;    // SSGLY_DM
    std::string payerPhoneFill;
    bool hasSubUsers = false;   // users log in as sub-users, never as the single user
};

// A login account of a taxpayer: the single user is sub-user "00000001" of a taxpayer
// without sub-users.
struct UserAccount {
    std::string nsrlsh;
    std::string fyhh;
    std::string passwordHash;  // PasswordHash text, never the password
    std::string mainFlag = "0";
    std::string keyFlagA = "0";
    std::string keyFlagB = "0";
    std::string invoicing = "1";  // SQFP_BJ: "1" invoicing switched on, "0" off (申请维护中)
};

struct Officer {
    std::string userName;
    std::string name;
    std::string officeName;
    std::string passwordHash;
};

// The issuer as the client sends it (, ? = & ' " . and blanks removed).
struct Certificate {
    std::string nsrlsh;
    std::string fyhh;  // the certificate's sub-account
    std::string issuer;
    std::string taxNumber;
    std::string serial;
    std::string pem;  // the certificate itself, to check its signatures; "" when only its data was registered
};

struct StockRange {
    std::string kind;  // FPZL_DM
    std::string kindName;
    std::string code;  // FP_DM, 12 characters
    std::int64_t first = 0;
    std::int64_t last = 0;
};

// A user's limits of one kind. What the user has issued this month is what its monthly limit
// and increase no longer cover: monthlyFen + monthIncreaseFen - remainingFen.
struct KindLimits {
    std::string kind;
    std::string kindName;
    std::int64_t remainingFen = 0;     // KKJE
    std::int64_t singleMaxFen = 0;     // DZZD_JE
    std::int64_t monthIncreaseFen = 0; // DYZJXK_JE of the taxpayer, ZJKP_JE of a sub-user
    std::string advert;                // GGY, lines joined by "<br>"
    std::string enabled = "1";         // SQFP_BJ: the kind granted and the user's invoicing switched on
    std::int64_t monthlyFen = 0;       // XZKP_JE, the monthly limit
    std::int64_t offlineFen = 0;       // LXXK_JE, the offline limit

    std::int64_t IssuedFen() const { return monthlyFen + monthIncreaseFen - remainingFen; }
};

// What the bureau granted a taxpayer per kind; its sub-users' monthly limits and increases add
// up to it.
struct Grant {
    std::string kind;
    std::int64_t monthlyFen = 0;
    std::int64_t increaseFen = 0;
};

// A stock range with its row key and holder, as the sub-user commands list them.
struct HeldRange {
    std::int64_t id = 0;  // NSRJC_LSH
    std::string fyhh;     // the holder
    StockRange range;
    bool inKey = false;   // held by a tax key of the holder (KeyRegistry), not its online stock
};

// One invoice the bureau issued, found by its printed or machine-printed code and number.
struct IssuedInvoice {
    std::string kpjlLsh;
    std::string nsrlsh;
    std::string fyhh;
    std::string kind;
    std::string printedCode, printedNumber;  // YS_FP_DM, YS_FP_HM
    std::string machineCode, machineNumber;  // JD_FP_DM, JD_FP_HM
    std::string issueDate;                   // KP_RQ
    std::int64_t amountFen = 0;
    std::string packet;  // the issued main row and detail rows as the two-table packet (GBK)
};

struct Industry {
    std::string code;    // one character
    std::string detail;  // two digits
};

struct Picture {
    std::string kind;
    std::string hex;
};

// The bureau's state, on one borrowed connection (Database): what a request or a command-line
// step reads and writes.
//
// Requests run side by side, in one process or in several on one database, and only the
// database keeps them apart:
// - A command that writes opens a transaction (SqlTransaction) before it reads what its checks
//   rely on, and locks its taxpayer first (LockTaxpayer): in PostgreSQL a row lock on the
//   taxpayer (SELECT ... FOR UPDATE at READ COMMITTED), in SQLite the write lock that BEGIN
//   IMMEDIATE takes. Commands on one taxpayer's stock, limits, keys and invoices thus run one
//   after the other, each seeing what the one before committed: every blank number keeps one
//   holder, a stock submission moves all its ranges or none, an upload is kept once, and the
//   remaining limit that was checked is the one that is lowered, never below zero. Commands on
//   different taxpayers do not wait for each other (in PostgreSQL).
// - Counters (serials, machine-printed numbers, key identifiers) never give a value twice: rows
//   raised inside the command's transaction in SQLite (UPDATE ... RETURNING), sequences in
//   PostgreSQL (NextCounter).
// - Unique keys stand behind the rules: a printed NO. and a machine-printed code and number are
//   kept once. A command that loses a race for a key, or a deadlock, ends in StoreConflict with
//   nothing kept, and the server runs it again (BureauServer), when its checks give the
//   bureau's refusal.
class BureauStore {
public:
    // `dir`: the folder of published updates (UpdatePublisher); "" when there is none.
    BureauStore(SqlConnection& db, std::string dir) : db_(db), dir_(std::move(dir)) {}
    const std::string& Dir() const { return dir_; }
    SqlConnection& Db() { return db_; }

    // Inside a transaction: waits until no other transaction writes the taxpayer's data, and
    // keeps the others waiting until this one ends.
    void LockTaxpayer(const std::string& nsrlsh);
    // Neither taxpayers nor tax officers yet: nothing was seeded or registered.
    bool IsEmpty();

    void AddTaxpayer(const Taxpayer& t);
    std::optional<Taxpayer> FindTaxpayer(const std::string& nsrlsh);
    void AddUser(const UserAccount& u);
    std::optional<UserAccount> FindUser(const std::string& nsrlsh, const std::string& fyhh);
    void SetUserPasswordHash(const std::string& nsrlsh, const std::string& fyhh, const std::string& hash);
    std::vector<UserAccount> Users(const std::string& nsrlsh);
    void SetInvoicing(const std::string& nsrlsh, const std::string& fyhh, bool on);
    void AddOfficer(const Officer& o);
    std::optional<Officer> FindOfficer(const std::string& userName);

    void RegisterCertificate(const Certificate& c);
    // Any sub-account when fyhh is empty.
    bool CertificateRegistered(const std::string& nsrlsh, const std::string& fyhh, const std::string& issuer,
                               const std::string& taxNumber, const std::string& serial);

    // The registered certificate's PEM, "" when none was kept. Any sub-account when fyhh is empty.
    std::string CertificatePem(const std::string& nsrlsh, const std::string& fyhh, const std::string& issuer,
                               const std::string& taxNumber, const std::string& serial);

    std::string KindName(const std::string& kind);
    void AddStockRange(const std::string& nsrlsh, const std::string& fyhh, const StockRange& r);
    std::vector<StockRange> Stock(const std::string& nsrlsh, const std::string& fyhh);
    // Every range of the taxpayer, of all its users, in row order.
    std::vector<HeldRange> TaxpayerStock(const std::string& nsrlsh);
    void DeleteStockRow(std::int64_t id);
    bool NumberInStock(const std::string& nsrlsh, const std::string& fyhh, const std::string& kind,
                       const std::string& code, std::int64_t number);
    // Removes an issued number from the range that holds it; an inner number splits the range
    // and the upper part is appended, as the client does with its copy.
    void ConsumeNumber(const std::string& nsrlsh, const std::string& fyhh, const std::string& kind,
                       const std::string& code, std::int64_t number);
    void SetLimits(const std::string& nsrlsh, const std::string& fyhh, const KindLimits& l);
    std::vector<KindLimits> Limits(const std::string& nsrlsh, const std::string& fyhh);
    std::optional<KindLimits> LimitsOf(const std::string& nsrlsh, const std::string& fyhh, const std::string& kind);
    void ReduceRemaining(const std::string& nsrlsh, const std::string& fyhh, const std::string& kind,
                         std::int64_t fen);
    // Per kind: the grant (KKJE the monthly total, DYZJXK_JE the increase), largest single maximum.
    std::vector<KindLimits> TaxpayerLimits(const std::string& nsrlsh);
    // A user's new monthly limit and increase of a kind; the remaining amount moves with them.
    void SetAllocation(const std::string& nsrlsh, const std::string& fyhh, const std::string& kind,
                       std::int64_t monthlyFen, std::int64_t increaseFen);
    // Grants what the taxpayer's users now hold, per kind.
    void RecordGrants(const std::string& nsrlsh);
    std::vector<Grant> Grants(const std::string& nsrlsh);
    void AddIndustry(const std::string& nsrlsh, const Industry& i);
    std::vector<Industry> Industries(const std::string& nsrlsh);
    void SetPicture(const Picture& p);
    std::vector<Picture> Pictures();

    // The next value of a named counter, from 1 (Next).
    std::int64_t NextCounter(const std::string& name);
    // The next machine-printed number under a code, from 1 (Next).
    std::int64_t NextMachineNumber(const std::string& machineCode);
    void AddInvoice(const IssuedInvoice& invoice);
    // By machine-printed (machine = true) or printed code and number, among the taxpayer's invoices.
    std::optional<IssuedInvoice> FindInvoice(const std::string& nsrlsh, const std::string& kind, const std::string& code,
                                             const std::string& number, bool machine);
    std::string Setting(const std::string& name);  // "" when unset
    void SetSetting(const std::string& name, const std::string& value);
    // The setting, set to `value` first when unset.
    std::string InitialSetting(const std::string& name, const std::string& value);

private:
    // SQLite: a row of counters, raised inside the command's transaction. PostgreSQL: a sequence
    // per counter, which waits for no transaction, so that issuing for different taxpayers never
    // waits for another's commit (a value a rolled-back command took is then skipped). Either
    // starts above the value of floorSql (a column "floor") and above the counter's row of a
    // state moved from SQLite.
    std::int64_t Next(const std::string& name, const std::string& floorSql, const SqlParams& floorParams);

    SqlConnection& db_;
    std::string dir_;
};

} // namespace kvnt::bureau
