// The bureau's state as a whole: a state that exists but was never seeded takes the demo seed, and
// an SQLite state moves into PostgreSQL whole or not at all.
#include "BureauProcess.h"
#include "BureauState.h"
#include "TestSupport.h"

#include "BureauSchema.h"
#include "BureauStore.h"
#include "Database.h"
#include "DemoSeed.h"
#include "foundation/Helpers.h"
#include "foundation/TextCodec.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kvnt::test {
namespace {

// Path of the bureau tool under the build directory; KVNT_BINARY_DIR is a string literal, so the
// two join at compile time.
constexpr const char* Bureau = KVNT_BINARY_DIR "/tools/kvnt-bureau";

// Logs the demo single user in by a plain loadinfo and decodes the GBK reply; the tests take a
// reply of ten '@' fields as that user admitted.
std::string LoginReply(const BureauProcess& bureau)
{
    return GbkToUtf8(HttpGet(bureau.ConsoleUrl() + "?" +
                             GbkQuery({{"usertype", "0"}, {"userid", "420100000000001"}, {"strFYH", "00000001"},
                                       {"password", "123456"}, {"command", "loadinfo"}}))
                         .body);
}

TEST(BureauStoreTest, SeedFillsAStateThatPublishMadeFirst)
{
    // The publish step runs before any bureau process, so the state exists but holds no demo
    // taxpayers when the process starts with --seed demo.
    TempHome home;
    const std::string state = home.File("bureau");
    const UpdateKeys keys = MakeUpdateKeys(home.Dir());
    std::ofstream(home.File("program")) << "the new program";
    // Publish needs the update key made above; its output is discarded and only the exit status is
    // checked.
    ASSERT_EQ(RunCommand(std::string(Bureau) + " " + BureauStateCommandArgs(state) + " publish --program '" +
                         home.File("program") + "' --version 9.0 --sign-key '" + keys.privateKey + "' >/dev/null"),
              0);
    BureauProcess bureau(state, {"--seed", "demo"});
    // Ten fields show that seeding still filled the state that publish had already created.
    EXPECT_EQ(SplitText(LoginReply(bureau), '@').size(), 10u) << LoginReply(bureau);
}

// An SQLite state made in this process: the demo, an invoice whose packet is GBK bytes, counters.
void MakeSqliteState(const std::string& dir)
{
    bureau::Database database({"", dir}, true);
    const bureau::Database::Lease connection = database.Borrow();
    bureau::BureauStore store(*connection, dir);
    bureau::DemoSeed::Fill(store);
    // The packet is stored as GBK bytes, so the check at 528 shows migration keeps bytes rather
    // than re-encoding text.
    store.AddInvoice({"202611200000007", "420100000000001", "00000001", "0000011", "242012600011", "00000001",
                      "120260001101", "00000001", "2026-11-20", 1250, Utf8ToGbk("<xml>发票</xml>")});
    // Seven draws, so the migrated counter must hand out 8 next (checked at 535).
    for (int i = 0; i < 7; ++i)
        store.NextCounter("kpjl_lsh");
}

std::int64_t Rows(const std::string& stateDir, const std::string& table)
{
    return BureauStateQuery(stateDir, "SELECT COUNT(*) AS n FROM " + table).front().Integer("n");
}

// Returns the tool's exit status with all output discarded; the test expects 0 when the move
// succeeds and 1 when it is refused.
int Migrate(const std::string& target, const std::string& from)
{
    return RunCommand(std::string(Bureau) + " --db '" + BureauStateUrl(target) + "' migrate --from-state '" + from +
                      "' >/dev/null 2>&1");
}

TEST(BureauStoreTest, MigrateMovesAnSqliteStateIntoPostgresWholeOrNotAtAll)
{
    // Migration targets PostgreSQL, so without a PostgreSQL run there is nothing to move into.
    if (!BureauOnPostgres())
        GTEST_SKIP() << "moves a state into PostgreSQL";
    TempHome home;
    const std::string from = home.File("sqlite");
    MakeSqliteState(from);
    const std::string target = home.File("postgres");
    ASSERT_EQ(Migrate(target, from), 0);

    bureau::Database source({"", from}, false);
    // Every table of the schema must arrive with the same row count it had in SQLite.
    for (const std::string& table : bureau::BureauSchema::Tables()) {
        const auto count = source.Borrow()->Query("SELECT COUNT(*) AS n FROM " + table).front().Integer("n");
        EXPECT_EQ(Rows(target, table), count) << table;
    }
    EXPECT_EQ(BureauStateQuery(target, "SELECT packet FROM invoices").front().Text("packet"),
              Utf8ToGbk("<xml>发票</xml>"));
    {
        // Counters and numbered rows go on where the SQLite state left them.
        bureau::Database moved({BureauStateUrl(target), ""}, false);
        const bureau::Database::Lease connection = moved.Borrow();
        bureau::BureauStore store(*connection, "");
        EXPECT_EQ(store.NextCounter("kpjl_lsh"), 8);
        EXPECT_EQ(store.NextMachineNumber("120260001101"), 2);
        // A new stock range must get the next id after the copied ones, so the numbering on
        // PostgreSQL continues past the migrated rows rather than colliding with them.
        const std::int64_t before = BureauStateQuery(target, "SELECT MAX(id) AS m FROM stock").front().Integer("m");
        store.AddStockRange("420100000000001", "00000001", {"0000011", "", "242012600011", 901, 950});
        EXPECT_EQ(BureauStateQuery(target, "SELECT MAX(id) AS m FROM stock").front().Integer("m"), before + 1);
    }
    // No seed arguments: the login can only pass on what migration brought.
    BureauProcess bureau(target, {});
    EXPECT_EQ(SplitText(LoginReply(bureau), '@').size(), 10u) << LoginReply(bureau);

    // A database that holds a bureau already takes nothing.
    EXPECT_EQ(Migrate(target, from), 1);
    // Still the demo's two taxpayers, so the refused second migration neither duplicated nor
    // removed rows.
    EXPECT_EQ(Rows(target, "taxpayers"), 2);

    // A row PostgreSQL refuses, after the taxpayers were copied, leaves nothing behind.
    const std::string broken = home.File("broken");
    MakeSqliteState(broken);
    LocalStore file;
    file.Open(broken + "/bureau.db");
    // SQLite takes this row; PostgreSQL refuses it, and that happens after the taxpayers were
    // already copied.
    file.Exec("INSERT INTO stock (nsrlsh, fyhh, fpzl_dm, fp_dm, qshm, zzhm) VALUES"
              " ('420100000000001', '00000001', '9999999', '242012600011', 1, 5)");
    file.Close();
    const std::string refused = home.File("refused");
    EXPECT_EQ(Migrate(refused, broken), 1);
    // No taxpayers and no stock in the target: the failed move left nothing behind.
    EXPECT_EQ(Rows(refused, "taxpayers"), 0);
    EXPECT_EQ(Rows(refused, "stock"), 0);
}

} // namespace
} // namespace kvnt::test
