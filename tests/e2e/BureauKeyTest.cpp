// The bureau's tax keys: issue-key beside a running server, and approval and stock reaching a
// software key only as text the bureau sealed for it (getencryinfo, getsinglejc).
#include "BureauState.h"
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "foundation/TextCodec.h"
#include "server/DataPacket.h"
#include "taxkey/KeyFile.h"
#include "taxkey/TaxKey.h"
#include "taxkey/VirtualTaxKey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/stat.h>

namespace kvnt::test {
namespace {

// The taxpayer every console request and issued key in these tests refers to.
constexpr const char* Group = "420100000000002";
constexpr const char* Issuer = "CCNSTAVENLDELKAOTaveniDigitalCertificateAuthorityCenterCOLTDCNTVCA";
// The bureau's command-line tool. issue-key runs it beside the server, against the same state.
constexpr const char* BureauBinary = KVNT_BINARY_DIR "/tools/kvnt-bureau";

// Parameters of a console request made as sub-user fyhh of Group, with password, system date and
// certificate fields fixed. command selects the console operation.
QueryParams Full(const std::string& fyhh, const std::string& command)
{
    return {{"usertype", "1"},   {"userid", Group},       {"strFYH", fyhh},           {"password", "123456"},
            {"safeid", ""},      {"command", command},    {"sysDate", "2026-12-12"}, {"caissuer", Issuer},
            {"cataxid", "420102757000002"}, {"cacertsn", "1A2B3C01"}};
}

// A software key file opened through TaxKey with the demo password.
struct OpenKey {
    // device is declared after clock and log, so both are built before it receives them. key is
    // declared last, so device, login, prompter and log all exist when it is built.
    explicit OpenKey(const std::string& path) : device(path, clock, &log)
    {
        // Set in the body, before any test calls key.
        login.Password = "123456";
    }
    FixedClock clock;
    TempHome logHome;
    // Each key logs into a temporary directory of its own.
    ErrorLog log{logHome.Dir(), clock};
    LoginContext login;
    RecordingPrompter prompter;
    VirtualTaxKey device;
    TaxKey key{device, login, prompter, log};
};

class BureauKeyTest : public ::testing::Test {
protected:
    // Every test on a bureau of its own: keys change the stock.
    void SetUp() override
    {
        // A fresh state for each test, since issuing and loading keys moves numbers between
        // stocks.
        home_ = std::make_unique<TempHome>();
        bureau_ = std::make_unique<BureauProcess>(home_->File("bureau"),
                                                  std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12"});
    }
    void TearDown() override
    {
        bureau_.reset();
        home_.reset();
    }

    int IssueKey(const std::string& fyhh, const std::string& out, const std::string& extra = "",
                        const std::string& password = "123456")
    {
        // BureauStateCommandArgs points the tool at the state the running server uses. The tool's
        // output is discarded, and only its exit status is returned.
        return RunCommand(std::string(BureauBinary) + " " + BureauStateCommandArgs(home_->File("bureau")) + " issue-key --nsrlsh " +
                          Group + " --fyhh " + fyhh + " --password " + password + " --out " + out + " " + extra +
                          " >/dev/null 2>&1");
    }

    std::string Encrypt(const std::string& fyhh, const std::string& uid, const std::string& random,
                               const std::string& data)
    {
        // getencryinfo is asked to seal data for key uid and its random. data goes both as DataStr
        // and as the GBK request body, and the reply is decoded from GBK. The tests read a reply
        // starting with "■" as a refusal.
        QueryParams params = Full(fyhh, "getencryinfo");
        params.insert(params.end(), {{"DataStr", data}, {"EnKey", uid}, {"Random", random}});
        return GbkToUtf8(HttpPost(bureau_->ConsoleUrl() + "?" + GbkQuery(params), Utf8ToGbk(data)).body);
    }

    // applyfp: the user asks for a distribution and is switched off.
    std::string SwitchOff(const std::string& fyhh)
    {
        // The tests only check that this reply does not start with "■".
        return GbkToUtf8(HttpGet(bureau_->ConsoleUrl() + "?" + GbkQuery(Full(fyhh, "applyfp"))).body);
    }

    DataSet Packet(const QueryParams& params)
    {
        DataSet table;
        // A body that is not a single-table packet is recorded as a failure, and the table comes
        // back empty.
        const HttpReply reply = HttpPost(bureau_->ConsoleUrl() + "?" + GbkQuery(params), "");
        EXPECT_TRUE(ReadOneTablePacket(reply.body, table)) << GbkToUtf8(reply.body);
        return table;
    }

    std::unique_ptr<TempHome> home_;
    std::unique_ptr<BureauProcess> bureau_;
};

TEST_F(BureauKeyTest, IssueKeyBesideTheServerLoadsTheActivatedKey)
{
    const std::string path = home_->File("activated.key");
    // Activated, the key must carry the user's approval and a stock range of its own.
    ASSERT_EQ(IssueKey("00000003", path, "--activate"), 0);

    OpenKey k(path);
    ASSERT_TRUE(k.key.ensureReady());
    ASSERT_TRUE(k.key.getNsr());
    EXPECT_EQ(k.login.NSRLSH, Group);
    EXPECT_EQ(k.login.FYHH, "00000003");
    EXPECT_EQ(k.login.NSR_MC, "澜州市安澜建筑工程有限公司");
    EXPECT_TRUE(k.login.OfflineQualified);
    EXPECT_EQ(k.key.getValue("6"), "1");
    EXPECT_EQ(k.key.getValue("8"), "swry01");
    EXPECT_EQ(k.key.getValue("1"), "7A48C3A04B05");
    // The first record serial is the key's UID followed by 0000001.
    EXPECT_EQ(k.key.nextRecordSerial(), k.key.getUID() + "0000001");
    EXPECT_FALSE(k.key.getAdPicture("5").empty());

    DataSet approval;
    ASSERT_TRUE(k.key.getNsrHdxx(approval));
    ASSERT_EQ(approval.RowCount(), 5u);
    // The first approval row, its fields joined in a fixed order.
    EXPECT_EQ(approval.Text(0, "FPZL_DM") + " " + approval.Text(0, "XKZS") + " " + approval.Text(0, "DZZDJE") + " " +
                  approval.Text(0, "XKJE_LX") + " " + approval.Text(0, "XKJE_ALL"),
              "0000011 100 5000.00 20000.00 50000.00");
    DataSet stock;
    ASSERT_TRUE(k.key.getJCXX(stock));
    ASSERT_EQ(stock.RowCount(), 5u);
    // The key holds numbers 3026 to 3050, 25 of them, zero-padded to eight digits.
    EXPECT_EQ(stock.Text(0, "QSHM") + "-" + stock.Text(0, "ZZHM") + " " + stock.Text(0, "SL"), "00003026-00003050 25");

    // The key's ranges left the online stock and the main user's distribution; the user's own
    // stock rows (getsinglejc) hold both, the key's marked "K".
    const DataSet online = Packet(Full("00000003", "getfpspinfo"));
    ASSERT_EQ(online.RowCount(), 5u);
    // Online the sub-user keeps 3001 to 3025, the part the key did not take. These numbers come
    // back unpadded.
    EXPECT_EQ(online.Text(0, "QSHM") + "-" + online.Text(0, "ZZHM"), "3001-3025");
    // The main user's view of each sub-user's stock. Each of sub-user 00000003's five rows must
    // end at 3025, so the key's range is no longer distributable.
    const DataSet all = Packet(Full("00000001", "getallsubuserjc"));
    std::vector<double> distributable;
    for (std::size_t row = 0; row < all.RowCount(); ++row) {
        if (all.Text(row, "FYH_DM") == "00000003")
            distributable.push_back(all.Number(row, "ZZHM"));
    }
    EXPECT_EQ(distributable, std::vector<double>(5, 3025));
    const DataSet held = Packet(Full("00000003", "getsinglejc"));
    ASSERT_EQ(held.RowCount(), 10u);
    // Each row is reduced to kind, code, sub-user, range, count and where it is held. A row whose
    // stock serial starts with "K" is the key's.
    auto row = [&](std::size_t r) {
        std::ostringstream out;
        out << held.Text(r, "FPZL_DM") << " " << held.Text(r, "FP_DM") << " " << held.Text(r, "FYH_DM") << " "
            << held.Number(r, "QSHM") << "-" << held.Number(r, "ZZHM") << " " << held.Number(r, "SL") << " "
            << (held.Text(r, "NSRJC_LSH").starts_with("K") ? "key" : "online");
        return out.str();
    };
    // Rows 0 and 1 split one code in two: 3001-3025 is held online and 3026-3050 by the key.
    EXPECT_EQ(row(0), "0000011 242012600011 00000003 3001-3025 25 online");
    EXPECT_EQ(row(1), "0000011 242012600011 00000003 3026-3050 25 key");
}

TEST_F(BureauKeyTest, IssueKeyRefusals)
{
    struct Case {
        const char* what;
        std::string fyhh, extra, password;
        bool preexisting;
    };
    const std::vector<Case> cases{{"not the user's password", "00000003", "", "654321", false},
                                  {"file already there", "00000003", "", "123456", true},
                                  {"activation without offline approval", "00000002", "--activate", "123456", false},
                                  {"unknown sub-user", "00000009", "", "123456", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = home_->File("refused.key");
        // Each case starts without a file, and a preexisting one is recreated with text of its
        // own. A refused issue must neither create a key file nor remove one already there.
        std::filesystem::remove(path);
        if (c.preexisting)
            std::ofstream(path) << "mine";
        EXPECT_EQ(IssueKey(c.fyhh, path, c.extra, c.password), 1);
        EXPECT_EQ(std::filesystem::exists(path), c.preexisting);
    }
    // Switched off, the user's numbers may be on their way to another sub-user: no key is activated.
    ASSERT_EQ(SwitchOff("00000003").rfind("■", 0), std::string::npos);
    EXPECT_EQ(IssueKey("00000003", home_->File("off.key"), "--activate"), 1);
    EXPECT_FALSE(std::filesystem::exists(home_->File("off.key")));
    // A user without offline approval gets a key that is not qualified and holds no approval.
    const std::string path = home_->File("plain.key");
    // The sub-user whose activation is refused above still gets a plain key.
    ASSERT_EQ(IssueKey("00000002", path), 0);
    OpenKey k(path);
    ASSERT_TRUE(k.key.ensureReady() && k.key.getNsr());
    EXPECT_FALSE(k.login.OfflineQualified);
    DataSet approval;
    EXPECT_TRUE(k.key.getNsrHdxx(approval));
    EXPECT_EQ(approval.RowCount(), 0u);
}

// The password of issue-key need not be on the command line, where every user of the machine sees it.
TEST_F(BureauKeyTest, IssueKeyTakesThePasswordFromTheEnvironmentOrStandardInput)
{
    // No --password is given; each case supplies the password another way, or not at all.
    const std::string command = std::string(BureauBinary) + " " + BureauStateCommandArgs(home_->File("bureau")) +
                                " issue-key --nsrlsh " + Group + " --fyhh 00000003 --out ";
    const struct {
        const char* how;
        std::string before, after;
        int exit;
    } cases[] = {
        {"environment", "KVNT_PASSWORD=123456 ", " </dev/null", 0},
        {"standard input", "echo 123456 | env -u KVNT_PASSWORD ", "", 0},
        {"wrong one in the environment", "KVNT_PASSWORD=654321 ", " </dev/null", 1},
        {"none at all", "env -u KVNT_PASSWORD ", " </dev/null", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string path = home_->File(std::string(c.how) + ".key");
        // Exit 0 with the right password from either source, 1 with a wrong one and 2 with none.
        // The key file exists only after exit 0.
        EXPECT_EQ(RunCommand(c.before + command + "'" + path + "'" + c.after + " >/dev/null 2>&1"), c.exit);
        EXPECT_EQ(std::filesystem::exists(path), c.exit == 0);
    }
}

// The state holds password hashes and the keys' secrets.
TEST_F(BureauKeyTest, TheStateIsReadableByItsOwnerOnlyWhateverTheUmask)
{
    if (BureauOnPostgres())
        GTEST_SKIP() << "the state is in PostgreSQL";
    // With umask 0 nothing is masked, so any restriction seen afterwards comes from the bureau.
    // The umask is process-wide, so it is restored as soon as the bureau in the inner block has
    // stopped.
    const mode_t before = ::umask(0);
    const std::string dir = home_->File("open");
    { BureauProcess open(dir, {"--seed", "demo"}); }
    ::umask(before);
    namespace fs = std::filesystem;
    // The directory must be exactly 0700 and the database 0600.
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(dir + "/bureau.db").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(BureauKeyTest, ApprovalAndStockReachAKeyOnlyAsTextSealedForIt)
{
    // mine is an activated key of sub-user 00000003, other a second key of the same sub-user, and
    // stranger a key of sub-user 00000002.
    const std::string mine = home_->File("mine.key"), other = home_->File("other.key"),
                      stranger = home_->File("stranger.key");
    ASSERT_EQ(IssueKey("00000003", mine, "--activate"), 0);
    ASSERT_EQ(IssueKey("00000003", other), 0);
    ASSERT_EQ(IssueKey("00000002", stranger), 0);
    OpenKey k(mine), o(other), s(stranger);
    ASSERT_TRUE(k.key.ensureReady() && o.key.ensureReady() && s.key.ensureReady());
    const std::string uid = k.key.getUID();

    // Approval as activation writes it again.
    const std::string approval = k.key.formatStr(WriteApprovalInput({{"0002011", 50, 400000, 1500000, 4000000}}), "1");
    // Each seal uses the random the key gave last. As the end of this test shows, setHdxx refuses
    // text sealed for a random that is no longer current.
    std::string random = k.key.getRandom();
    const std::string sealedApproval = Encrypt("00000003", uid, random, approval);
    ASSERT_TRUE(k.key.setHdxx(sealedApproval)) << sealedApproval;

    // The key emptied and loaded again with a range getsinglejc lists, then with a part of the
    // online stock, which leaves the online stock.
    ASSERT_TRUE(k.key.clearAllFp());
    const DataSet held = Packet(Full("00000003", "getsinglejc"));
    ASSERT_EQ(held.RowCount(), 10u);
    // Each load formats the range with tag "0", has it sealed against a fresh random and writes it
    // with fpfs.
    auto load = [&](const StockInput& range) {
        const std::string text = k.key.formatStr(WriteStockInput(range), "0");
        const std::string sealed = Encrypt("00000003", uid, k.key.getRandom(), text);
        return k.key.fpfs(sealed);
    };
    // Row 1 of getsinglejc is the range the key held, 3026-3050, loaded back into the emptied key.
    ASSERT_TRUE(load({held.Text(1, "FPZL_DM"), held.Text(1, "FP_DM"), static_cast<std::int64_t>(held.Number(1, "QSHM")),
                      static_cast<std::int64_t>(held.Number(1, "ZZHM"))}));
    // Five numbers taken from the online stock, which must then begin at 3006.
    ASSERT_TRUE(load({"0000011", "242012600011", 3001, 3005}));
    DataSet rows;
    ASSERT_TRUE(k.key.getJCXX(rows));
    ASSERT_EQ(rows.RowCount(), 2u);
    EXPECT_EQ(rows.Text(0, "FP_DM") + " " + rows.Text(0, "QSHM") + "-" + rows.Text(0, "ZZHM"),
              "242012600011 00003026-00003050");
    EXPECT_EQ(rows.Text(1, "FP_DM") + " " + rows.Text(1, "QSHM") + "-" + rows.Text(1, "ZZHM"),
              "242012600011 00003001-00003005");
    const DataSet online = Packet(Full("00000003", "getfpspinfo"));
    EXPECT_EQ(online.Text(online.RowCount() - 1, "QSHM") + "-" + online.Text(online.RowCount() - 1, "ZZHM"),
              "3006-3025");

    // The bureau's refusals.
    struct Refusal {
        const char* what;
        std::string fyhh, uid, data;
        const char* reply;
    };
    const std::string strangerStock = WriteStockInput({"0002011", "242012620011", 2001, 2010});
    const std::string approvalRows = WriteApprovalInput({{"0002011", 50, 400000, 1500000, 4000000}});
    // The approval over an unuploaded record and another user's stock are built by hand, not
    // formatted by the key.
    const std::vector<Refusal> refusals{
        {"an approval over a record the key has not uploaded", "00000003", uid, "1:" + approvalRows + "P1",
         "■ukey中有未上传的离线发票，请先上传后再写入核定信息！"},
        {"another user's key", "00000003", s.key.getUID(), approval, "■该ukey不属于当前用户！"},
        {"a key the bureau never issued", "00000003", "91234567", approval, "■该ukey未在税务机关登记！"},
        {"more invoices than approved", "00000003", uid,
         k.key.formatStr(WriteApprovalInput({{"0002011", 101, 400000, 1500000, 4000000}}), "1"),
         "■发票种类0002011的核定信息超出税务机关核定的范围！"},
        {"another user's numbers", "00000003", uid, "0:" + strangerStock, "■发票号码段242012620011 2001-2010不属于当前用户！"},
        {"not formatted by a key", "00000003", uid, "hello", nullptr},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const std::string reply = Encrypt(r.fyhh, r.uid, k.key.getRandom(), r.data);
        // A refusal with no fixed text only has to start with the format error.
        if (r.reply)
            EXPECT_EQ(reply, r.reply);
        else
            EXPECT_EQ(reply.rfind("■待加密数据格式不正确", 0), 0u) << reply;
    }
    // Keys of earlier releases do not say what waits for its upload.
    EXPECT_EQ(Encrypt("00000003", uid, k.key.getRandom(), "1:" + approvalRows).rfind("■", 0), std::string::npos);

    // Switched off, the user's numbers stay where they are; approval is still sealed.
    ASSERT_EQ(SwitchOff("00000003").rfind("■", 0), std::string::npos);
    // 3006-3010 are still online. While the user is switched off they may not go to the key, and
    // the online stock must still begin at 3006.
    const std::string online3006 = k.key.formatStr(WriteStockInput({"0000011", "242012600011", 3006, 3010}), "0");
    EXPECT_EQ(Encrypt("00000003", uid, k.key.getRandom(), online3006), "■您的开票功能尚未开通，不能向ukey写入结存！");
    // online.RowCount() - 1 is the row count read before the switch-off.
    EXPECT_EQ(Packet(Full("00000003", "getfpspinfo")).Number(online.RowCount() - 1, "QSHM"), 3006);
    EXPECT_EQ(Encrypt("00000003", uid, k.key.getRandom(), approval).rfind("■", 0), std::string::npos);

    // Text for another key, or for a random that is no longer the key's, is refused by the key.
    random = o.key.getRandom();
    // Sealed for the other key's UID and random; k then draws a new random of its own.
    const std::string forOther = Encrypt("00000003", o.key.getUID(), random, approval);
    k.key.getRandom();
    k.prompter.messages.clear();
    EXPECT_FALSE(k.key.setHdxx(forOther));
    // sealedApproval was sealed for an earlier random of k, so it is refused. A further draw keeps
    // it refused.
    EXPECT_FALSE(k.key.setHdxx(sealedApproval));
    k.key.getRandom();
    EXPECT_FALSE(k.key.setHdxx(sealedApproval));
    // Each of the three refusals warns once with the same text. The list was cleared first, so
    // earlier messages do not count.
    EXPECT_EQ(k.prompter.messages, std::vector<std::string>(3, "warning:往ukey中写纳税人核定信息失败！"));
    // Read back from the key file itself: after the refused writes it holds five approval rows,
    // the 0002011 row still at 50.
    const KeyFileContents stored = ReadKeyFile(LoadKeyFileBytes(mine));
    ASSERT_EQ(stored.approval.size(), 5u);
    EXPECT_EQ(stored.approval[1].kind + " " + std::to_string(stored.approval[1].maxCount), "0002011 50");
}

} // namespace
} // namespace kvnt::test
