// Online issuing against the reference bureau: every kind, for a single user and a sub-user,
// with real certificates; the local rows, the bureau's rows, the stock and the limits agree.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "KvntHome.h"
#include "TestSupport.h"

#include "app/HallSession.h"
#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/Journal.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kvnt::test {
namespace {

// Taxpayer ids the bureau registers a certificate for in BureauArgs: Single logs in with no
// sub-user, and Group logs in as sub-user 00000002.
constexpr const char* Single = "420100000000001";
constexpr const char* Group = "420100000000002";

// A user's program folder logged in at the bureau, issuing without printing.
struct Client : BureauClient {
    using BureauClient::BureauClient;

    // Hands the draft and the caller's limits to a new issuing transaction; the limits are passed
    // by reference, so the test can read the remaining amount the transaction leaves in them.
    IssueOutcome Issue(const InvoiceDraft& draft, KindLimitState& limits) { return Transaction().Issue(draft, limits); }

    // getfpinfo by machine-printed ("1") or printed ("0") code and number.
    DataSet Fetch(const std::string& kind, const std::string& code, const std::string& number, const std::string& flag)
    {
        // A failed fetch is recorded as a non-fatal failure and whatever main then holds is
        // returned, so the caller's row count assertion reports the rest.
        DataSet main;
        EXPECT_TRUE(BureauClient::Fetch(kind, code, number, flag, main));
        return main;
    }
};

// Turns each stock row into one string (kind and code, first-last number, count) in the data set's
// order, so two downloads compare with one EXPECT_EQ and a mismatch prints every row.
std::vector<std::string> StockRows(const DataSet& stock)
{
    std::vector<std::string> rows;
    for (std::size_t r = 0; r < stock.RowCount(); ++r)
        rows.push_back(stock.Text(r, "FPZL_DM") + stock.Text(r, "FP_DM") + " " + stock.Text(r, "QSHM") + "-" +
                       stock.Text(r, "ZZHM") + " " + stock.Text(r, "SL"));
    return rows;
}

// One bureau process and one set of certificates serve every test of the suite, so bureau state
// carries over from test to test; the tests therefore compare limits and stock before and after
// their own issue rather than against fixed values.
class IssuingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home_ = std::make_unique<TempHome>();
        // The certificate folders are made before the bureau starts, because BureauArgs names
        // their valid.pem files on its command line.
        singleCerts_ = MakeTestCertificates(home_->File("single"), "35010012345678X", "00000001");
        subCerts_ = MakeTestCertificates(home_->File("sub"), "420102757000002", "00000002");
        bureau_ = std::make_unique<BureauProcess>(home_->File("bureau"), BureauArgs());
    }
    static std::vector<std::string> BureauArgs()
    {
        // Registers Single as user 00000001 and Group as sub-user 00000002, each with its own
        // certificate; tests that start a bureau of their own reuse these arguments so the same
        // clients can log in to it.
        return {"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                std::string(Single) + ":00000001:" + singleCerts_ + "/valid.pem", "--register-cert-file",
                std::string(Group) + ":00000002:" + subCerts_ + "/valid.pem"};
    }
    static void TearDownTestSuite()
    {
        // The bureau object is released before the temporary home whose bureau folder it was
        // given.
        bureau_.reset();
        home_.reset();
    }

    static std::unique_ptr<TempHome> home_;
    static std::unique_ptr<BureauProcess> bureau_;
    static std::string singleCerts_, subCerts_;
};
// Out-of-class definitions of the static members the suite hooks fill.
std::unique_ptr<TempHome> IssuingTest::home_;
std::unique_ptr<BureauProcess> IssuingTest::bureau_;
std::string IssuingTest::singleCerts_, IssuingTest::subCerts_;

TEST_F(IssuingTest, EveryKindIssuesAndClientAndBureauAgree)
{
    // Both users go through the whole check: the single taxpayer with an empty sub-user, then the
    // group taxpayer as sub-user 00000002.
    struct User {
        std::string certificates, id, sub;
    } users[] = {{singleCerts_, Single, ""}, {subCerts_, Group, "00000002"}};
    for (const User& u : users) {
        Client c(bureau_->Port(), u.certificates, u.id, u.sub);
        // Kinds that are not issuable are skipped; every other kind is issued once per user.
        for (const InvoiceKind& kind : InvoiceKinds()) {
            if (!kind.Issuable())
                continue;
            const std::string code(kind.code);
            SCOPED_TRACE(u.id + " " + code);
            KindLimitState limits;
            c.session.LoadKindLimits(limits, code);
            // Remaining is read just before issuing, so the check below holds whatever earlier
            // tests took from the shared bureau.
            const Fen before = limits.remaining;
            const InvoiceDraft draft = c.Draft(code, "100.10");
            const IssueOutcome out = c.Issue(draft, limits);
            ASSERT_EQ(out.result, IssueResult::Issued) << c.prompter.Last();
            // The transaction lowers the caller's remaining limit by exactly the issued amount,
            // JEXX.
            EXPECT_EQ(limits.remaining, before - out.issued.JEXX);

            // The local row is looked up by the serial the bureau returned, and exactly one must
            // exist.
            const auto local = c.store.Query("SELECT * FROM 网络发票开票记录主表 WHERE 开票记录流水号=:A",
                                             {{":A", out.issued.KPJL_LSH}});
            ASSERT_EQ(local.size(), 1u);
            EXPECT_EQ(local[0].Text("机打发票号码"), out.issued.JD_FP_HM);
            EXPECT_EQ(local[0].Text("发票名称"), KindName(code));
            // The bureau is asked twice for the same invoice: by the machine-printed code and
            // number from the outcome with flag "1", and by the draft's printed code and number
            // with flag "0"; both must yield the one row.
            for (const auto& [flag, codePart, numberPart] :
                 {std::tuple{"1", out.issued.JD_FP_DM, out.issued.JD_FP_HM}, {"0", draft.YS_FP_DM, draft.YS_FP_HM}}) {
                const DataSet remote = c.Fetch(code, codePart, numberPart, flag);
                ASSERT_EQ(remote.RowCount(), 1u) << flag;
                const InvoiceRecord r = RecordFromRow(remote, 0);
                // Serial, FWM, CXM and date are compared as one concatenation against the local
                // row, so one line reports a mismatch in any of the four.
                EXPECT_EQ(r.KPJL_LSH + r.FWM + r.CXM + r.KP_RQ, local[0].Text("开票记录流水号") +
                                                                   local[0].Text("防伪码") + local[0].Text("查询码") +
                                                                   local[0].Text("开票日期"));
                EXPECT_EQ(r.JEXX, out.issued.JEXX);
            }
        }
        // A fresh download shows what the client's copies show after its updates.
        InvoiceSession fresh;
        c.Download(fresh);
        EXPECT_EQ(StockRows(fresh.ClientDSNSRJC), StockRows(c.session.ClientDSNSRJC));
        for (const InvoiceKind& kind : InvoiceKinds()) {
            KindLimitState mine, theirs;
            c.session.LoadKindLimits(mine, std::string(kind.code));
            fresh.LoadKindLimits(theirs, std::string(kind.code));
            EXPECT_EQ(mine.remaining, theirs.remaining) << kind.code;
        }
        // A code and number that were never issued yield no row rather than a failed fetch.
        EXPECT_EQ(c.Fetch(kind::General, "120260001101", "99999999", "1").RowCount(), 0u);
    }
}

TEST_F(IssuingTest, BureauRefusalLeavesTheNumberAndTheLimit)
{
    Client c(bureau_->Port(), singleCerts_, Single, "");
    KindLimitState limits;
    c.session.LoadKindLimits(limits, kind::General);
    limits.singleMax = limits.remaining;  // the client lets through what the bureau refuses
    const InvoiceDraft draft = c.Draft(kind::General, "20000.00");
    // Remaining is read after singleMax was raised, so it can be compared unchanged once the
    // bureau refuses.
    const Fen before = limits.remaining;
    const IssueOutcome out = c.Issue(draft, limits);
    EXPECT_EQ(out.result, IssueResult::Refused);
    EXPECT_EQ(out.reply, "■开票金额大于单张最大金额不能开具");
    // sent is true, so the refusal came back from the bureau; even so the printed number stays in
    // stock, the limit is unchanged and no local row exists.
    EXPECT_TRUE(out.sent);
    EXPECT_TRUE(c.session.NumberInStock(kind::General, draft.YS_FP_DM, draft.YS_FP_HM));
    EXPECT_EQ(limits.remaining, before);
    EXPECT_EQ(c.store.Query("SELECT 1 FROM 网络发票开票记录主表").size(), 0u);
}

TEST_F(IssuingTest, BureauRefusesLinesThatAreNotPositiveWhateverTheTotal)
{
    Client c(bureau_->Port(), singleCerts_, Single, "");
    KindLimitState limits;
    c.session.LoadKindLimits(limits, kind::General);
    // Each pair is the first and second line amount: 10.00 with -5.00 and 5.00 with 0 both total
    // 5.00, a positive total, so only a per-line rule can refuse them.
    for (const auto& [first, second] : {std::pair{"10.00", "-5.00"}, {"5.00", "0"}}) {
        SCOPED_TRACE(std::string(first) + " " + second);
        InvoiceDraft draft = c.Draft(kind::General, first);
        // Only the second line's amount is overwritten.
        draft.lines[1].amount = second;
        // The request is built and posted by hand, with no transaction around it, so the reply
        // compared is the bureau's own.
        const SignedRequest request = c.SavefpinfoRequest(draft, limits);
        EXPECT_EQ(GbkToUtf8(c.client.PostText(request.url, request.packet)), "■金额不能为0或者小于0！");
        InvoiceSession fresh;
        c.Download(fresh);
        // A fresh download confirms the refused request left the printed number in the bureau's
        // stock.
        EXPECT_TRUE(fresh.NumberInStock(kind::General, draft.YS_FP_DM, draft.YS_FP_HM));
    }
}

// The bureau counts a CA signature by the client's rule: one by the registered certificate's own
// key over a SHA-1 digest is refused, the same text signed over SHA-256 is issued.
TEST_F(IssuingTest, BureauTakesOnlySignaturesOverSha256)
{
    Client c(bureau_->Port(), singleCerts_, Single, "");
    KindLimitState limits;
    c.session.LoadKindLimits(limits, kind::General);
    // The same kind of draft is signed over SHA-1, expected refused, and then over SHA-256,
    // expected issued.
    for (const auto& [digest, refused] : {std::pair{"sha1", true}, {"sha256", false}}) {
        SCOPED_TRACE(digest);
        const InvoiceDraft draft = c.Draft(kind::General, "10.00");
        // This signer replaces the client's own: OpenSslSignature signs the request text with the
        // registered certificate's key and the digest of the current pair.
        const SignedRequest request = c.SavefpinfoRequest(draft, limits, [&](const std::string& text) {
            return OpenSslSignature(c.home, singleCerts_ + "/valid.key", digest, text);
        });
        const std::string reply = GbkToUtf8(c.client.PostText(request.url, request.packet));
        if (refused)
            EXPECT_EQ(reply, "■CA签名验证失败！");
        else
            EXPECT_FALSE(reply.starts_with("■")) << reply;
        InvoiceSession fresh;
        c.Download(fresh);
        // The number stays in stock exactly when the bureau refused; an issued invoice takes it
        // out.
        EXPECT_EQ(fresh.NumberInStock(kind::General, draft.YS_FP_DM, draft.YS_FP_HM), refused);
    }
}

TEST_F(IssuingTest, AReplyCutOffAfterTheBureauKeptTheInvoiceIsSettledByAskingIt)
{
    // A second bureau in savefpinfo-cut mode on a state folder of its own, so cutting replies
    // leaves the shared bureau alone; its object goes out of scope at the end of the test.
    BureauProcess cutting(home_->File("cutting"), BureauArgs(), "savefpinfo-cut");
    Client c(cutting.Port(), singleCerts_, Single, "");
    KindLimitState limits;
    c.session.LoadKindLimits(limits, kind::General);
    const InvoiceDraft draft = c.Draft(kind::General, "100.10");
    // Issue still reports Issued although the reply was cut: the client gets the invoice by asking
    // the bureau.
    const IssueOutcome out = c.Issue(draft, limits);
    ASSERT_EQ(out.result, IssueResult::Issued) << c.prompter.Last();
    // The NO. named in the prompter message is the printed code followed by the printed number.
    const std::string no = draft.YS_FP_DM + draft.YS_FP_HM;
    // rfind from position 0 can match only at the start, so this finds a message that begins with
    // the recovery line for this NO.
    const auto asked = std::find_if(c.prompter.messages.begin(), c.prompter.messages.end(), [&](const std::string& m) {
        return m.rfind("line:★已从服务器取回NO.码" + no + "的发票！", 0) == 0;
    });
    EXPECT_NE(asked, c.prompter.messages.end());
    const auto local = c.store.Query("SELECT 开票记录流水号, 金额小写 FROM 网络发票开票记录主表");
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].Number("金额小写"), 100.30);
    // The bureau, asked by the printed number with flag "0", returns the same serial as the
    // recovered local row.
    EXPECT_EQ(RecordFromRow(c.Fetch(kind::General, draft.YS_FP_DM, draft.YS_FP_HM, "0"), 0).KPJL_LSH,
              local[0].Text("开票记录流水号"));
    EXPECT_FALSE(c.session.NumberInStock(kind::General, draft.YS_FP_DM, draft.YS_FP_HM));
    // Exactly one receipt journal row ends in state 1, the one for the recovered exchange.
    EXPECT_EQ(c.store.Query("SELECT 1 FROM 开票回执日志 WHERE 状态=1").size(), 1u);
}

TEST_F(IssuingTest, TheHallSettlesAnExchangeOfAnEarlierRunBeforeAnythingIsIssued)
{
    Client c(bureau_->Port(), singleCerts_, Single, "");
    KindLimitState limits;
    c.session.LoadKindLimits(limits, kind::RealEstate);
    const InvoiceDraft draft = c.Draft(kind::RealEstate, "300.00");
    // An earlier run sent this and died before the reply was journalled.
    Journal(c.store).Begin({"savefpinfo", kind::RealEstate, draft.YS_FP_DM, draft.YS_FP_HM, Single, 30020}, "");
    // The request is then really posted outside any transaction, so the bureau keeps an invoice
    // whose reply the client throws away.
    const SignedRequest request = c.SavefpinfoRequest(draft, limits);
    c.client.PostText(request.url, request.packet);

    // The hall is built from the same store, config and client parts, so Refresh sees the journal
    // entry begun above.
    HallSession hall({c.store, c.config, c.login, c.prompter, c.clock, c.log, c.ca});
    // Refresh must settle the open exchange before anything else: one local row with the draft's
    // printed number, no unsettled savefpinfo entry left for Single, and the number gone from the
    // hall's stock.
    ASSERT_TRUE(hall.Refresh(c.client));
    const auto local = c.store.Query("SELECT 印刷发票号码, 金额小写 FROM 网络发票开票记录主表");
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(local[0].Text("印刷发票号码"), draft.YS_FP_HM);
    EXPECT_EQ(local[0].Number("金额小写"), 300.20);
    EXPECT_TRUE(Journal(c.store).Unsettled("savefpinfo", Single).empty());
    EXPECT_FALSE(hall.invoices.NumberInStock(kind::RealEstate, draft.YS_FP_DM, draft.YS_FP_HM));
}

// A program folder for kvnt with the single user's certificate and a construction draft.
struct IssueHome : KvntHome {
    IssueHome(int port, const std::string& certificates) : KvntHome(port, certificates)
    {
        // Every home starts with a one-line construction draft of 12.5; a test that needs other
        // lines calls Draft again.
        Draft(R"([{"JSXM":"进度款","WSZ_HM":"W1","JEXX":12.5}])");
    }

    // Rewrites draft.json with fixed header fields and the given JSON array as its lines; lines is
    // inserted as it stands.
    void Draft(const std::string& lines)
    {
        std::ofstream(home.File("draft.json"))
            << R"({"FPZL_DM":"0002011","FKF_MC":"付款单位","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
               R"("XM_MC":"安澜花园","XM_BH":"XM001","FKF_BJ":"1","lines":)"
            << lines << "}";
    }

    // kvnt issue with ARGS added (and ENV before it); its exit status.
    int Issue(const std::string& args = "", const std::string& env = "")
    {
        // Always issues as Single with --yes and the current draft.json; args come after these.
        return Run("issue --user " + std::string(Single) + " --yes --draft " + home.File("draft.json") + " " + args, env);
    }

    std::vector<StoreRow> Invoices()
    {
        // Ordered by serial, so repeated calls list the rows in the same order and tests can index
        // them.
        return Query("SELECT 印刷发票号码, 付款方标记, 金额小写, 开票记录流水号 FROM 网络发票开票记录主表 ORDER BY 开票记录流水号");
    }

    // kvnt issue writing its stdout and stderr into a pipe whose reader has already gone, as
    // `kvnt issue ... 2>&1 | head -c0` once head has ended; its exit status, 128 + the signal
    // when one ended it.
    int IssueIntoClosedPipe()
    {
        // The read end is closed at once, so every write kvnt makes to the write end meets a pipe
        // with no reader.
        int ends[2];
        if (pipe(ends) != 0)
            return -1;
        close(ends[0]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // stdout and stderr of the child both go to the one write end.
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
        // Whatever this process does with SIGPIPE, kvnt starts with the default: to end.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // The set takes effect only with POSIX_SPAWN_SETSIGDEF; without it an ignored SIGPIPE in
        // this process would stay ignored in kvnt, since ignored signals survive exec.
        posix_spawnattr_setsigdefault(&attributes, &pipeSignal);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
        const std::string program = KVNT_BINARY_DIR "/src/kvnt";
        // The words are kept as strings so the pointers put in argv stay valid until posix_spawn
        // returns; argv ends with the null pointer that exec requires.
        std::vector<std::string> words{program, "issue", "--user", Single, "--yes", "--draft", home.File("draft.json"),
                                       "--home", home.Dir()};
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // The password goes through this process's own environment, which posix_spawn hands on as
        // environ, and is removed again right after the spawn.
        setenv("KVNT_PASSWORD", "123456", 1);
        pid_t pid = -1;
        const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
        unsetenv("KVNT_PASSWORD");
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        // The parent closes its copy of the write end, so kvnt holds the only one.
        close(ends[1]);
        int status = 0;
        // -1 for a failed spawn or wait; otherwise the shell's convention, so a death by SIGPIPE
        // gives 128 plus that signal's number instead of kvnt's own status.
        if (spawned != 0 || waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    }
};

TEST_F(IssuingTest, KvntKilledBetweenSendingAndJournallingSettlesTheInvoiceAtTheNextRun)
{
    // With before-send the first run's invoice never reached the bureau, so the second run's
    // invoice is the only one; with the other two faults the bureau kept the first invoice and the
    // second run adds its own.
    const struct {
        const char* fault;
        std::size_t invoices;  // after the next run
    } cases[] = {{"before-send", 1}, {"reply-unjournalled", 2}, {"reply-uncommitted", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        IssueHome k(bureau_->Port(), singleCerts_);
        // The fault run must end with status 75 and store nothing, yet its journal row already
        // holds the printed number it used.
        EXPECT_EQ(k.Issue("", std::string("KVNT_FAULT=") + c.fault), 75);
        EXPECT_TRUE(k.Invoices().empty());
        const std::string first = k.Query("SELECT 印刷发票号码 FROM 开票回执日志").at(0).Text("印刷发票号码");
        // The next run settles the first exchange before it issues, and then issues on a free NO.
        EXPECT_EQ(k.Issue(), 0) << k.Messages();
        const auto rows = k.Invoices();
        ASSERT_EQ(rows.size(), c.invoices);
        // The earliest row carries the number from the fault run's journal: either the settled
        // first invoice or, with before-send, the next run's issue on that number.
        EXPECT_EQ(rows[0].Text("印刷发票号码"), first);
        // The last row is the next run's default draft: payer mark "1" and 12.5.
        EXPECT_EQ(rows.back().Text("付款方标记"), "1");
        EXPECT_EQ(rows.back().Number("金额小写"), 12.5);
        if (rows.size() == 2) {
            EXPECT_NE(rows[0].Text("印刷发票号码"), rows[1].Text("印刷发票号码"));
        }
        // Each stored invoice has one journal row in state 1, and no row is left in state 0, 2 or
        // 3.
        EXPECT_EQ(k.Query("SELECT 1 FROM 开票回执日志 WHERE 状态=1").size(), c.invoices);
        EXPECT_TRUE(k.Query("SELECT 1 FROM 开票回执日志 WHERE 状态 IN (0, 2, 3)").empty());
    }
}

TEST_F(IssuingTest, KvntExitStatusSaysWhetherTheInvoiceWasIssuedAndStored)
{
    // Each case runs in a home of its own: 0 issues and stores, 1 refuses a negative line and 2 an
    // unknown option with nothing stored, and 3 reports a PDF that cannot be written while the
    // invoice is still stored.
    const struct {
        const char* what;
        std::string lines;
        std::string args;
        int exit;
        std::size_t invoices;
    } cases[] = {
        {"issued", R"([{"JSXM":"进度款","JEXX":12.5}])", "", 0, 1},
        {"a line below zero", R"([{"JSXM":"进度款","JEXX":12.5},{"JSXM":"退款","JEXX":-2}])", "", 1, 0},
        {"no such option", R"([{"JSXM":"进度款","JEXX":12.5}])", "--colour red", 2, 0},
        {"the PDF cannot be written", R"([{"JSXM":"进度款","JEXX":12.5}])", "--pdf /nonexistent/folder/x.pdf", 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IssueHome k(bureau_->Port(), singleCerts_);
        k.Draft(c.lines);
        EXPECT_EQ(k.Issue(c.args), c.exit) << k.Messages();
        EXPECT_EQ(k.Invoices().size(), c.invoices);
    }
}

// A caller that stops reading never cuts the transaction short: the invoice is issued and stored,
// and the status says that the output was lost.
TEST_F(IssuingTest, KvntWhoseReaderWentAwayFinishesTheIssueAndSaysSo)
{
    IssueHome k(bureau_->Port(), singleCerts_);
    // 6 is kvnt's own exit status rather than 128 plus SIGPIPE, so kvnt outlived the closed pipe,
    // finished the issue and reported the lost output.
    EXPECT_EQ(k.IssueIntoClosedPipe(), 6);
    ASSERT_EQ(k.Invoices().size(), 1u);
    EXPECT_EQ(k.Invoices()[0].Number("金额小写"), 12.5);
    EXPECT_TRUE(k.Query("SELECT 1 FROM 开票回执日志 WHERE 状态 IN (0, 2, 3)").empty());
}

TEST_F(IssuingTest, KvntKeepsAReplyTheJournalCannotTakeAndStoresItAtTheNextRun)
{
    IssueHome k(bureau_->Port(), singleCerts_);
    // With the journal unwritable kvnt ends with 4, stores no invoice and keeps the bureau's reply
    // in the side file MIRDO_data.db.reply-1.
    EXPECT_EQ(k.Issue("", "KVNT_FAULT=journal-unwritable"), 4) << k.Messages();
    EXPECT_TRUE(k.Invoices().empty());
    EXPECT_TRUE(std::filesystem::exists(k.home.File("MIRDO_data.db.reply-1")));
    // The next run stores the kept reply, issues its own draft as well (two invoices) and removes
    // the side file.
    EXPECT_EQ(k.Issue(), 0);
    EXPECT_EQ(k.Invoices().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(k.home.File("MIRDO_data.db.reply-1")));
}

TEST_F(IssuingTest, KvntReportsAnUnknownOutcomeAndSettlesItWhenTheBureauIsBack)
{
    TempHome state;
    // The home is pointed with PointAt at each bureau once that bureau is running.
    IssueHome k(0, singleCerts_);
    {
        // A bureau in savefpinfo-committed mode on the state folder; leaving the block releases
        // it, so the run after this one finds no bureau.
        BureauProcess dying(state.File("bureau"), BureauArgs(), "savefpinfo-committed");
        k.PointAt(dying.Port());
        // Exit 5 reports an unknown outcome, and nothing is stored locally.
        EXPECT_EQ(k.Issue(), 5) << k.Messages();
    }
    EXPECT_TRUE(k.Invoices().empty());
    // With the bureau still away nothing is sent at all.
    EXPECT_EQ(k.Issue(), 1);
    // A plain bureau on the same state folder, so it still holds what the first one committed.
    BureauProcess back(state.File("bureau"), BureauArgs());
    k.PointAt(back.Port());
    // This run settles the earlier exchange and issues its own draft: two rows, and no journal row
    // left open.
    EXPECT_EQ(k.Issue(), 0) << k.Messages();
    const auto rows = k.Invoices();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(k.Query("SELECT 1 FROM 开票回执日志 WHERE 状态 IN (0, 2, 3)").empty());
}

} // namespace
} // namespace kvnt::test
