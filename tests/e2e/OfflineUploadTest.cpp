// Offline issuing with kvnt for the demo key user and the upload to the bureau: every kind issued
// with the key alone and printed, online issuing stopped while invoices wait, the upload kept by the
// bureau with the same codes, marked in the key, repeated safely after a crash before the marks,
// and an invoice the key took before a crash stored locally by the next run.
#include "BureauState.h"
#include "BureauClient.h"
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/TextCodec.h"
#include "server/CaCertificateReader.h"
#include "server/RequestBuilder.h"
#include "values/InvoiceKind.h"
#include "taxkey/KeyFile.h"
#include "taxkey/KeyInvoiceRecord.h"
#include "taxkey/KeyPath.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

namespace kvnt::test {
namespace {

// The key user: taxpayer Group, with certificates for sub-users 00000003 and 00000001 registered
// at each test's bureau.
constexpr const char* Group = "420100000000002";
// Every kvnt run carries the password in its environment; Run puts a KVNT_FAULT setting in front
// when one is asked for.
const std::string Kvnt = "KVNT_PASSWORD=123456 " + std::string(KVNT_BINARY_DIR) + "/src/kvnt";

// A draft of each kind without NO.: the key's first number is taken.
const std::vector<std::pair<std::string, std::string>> Drafts{
    {kind::General, R"({"FPZL_DM":"0000011","FKF_MC":"李四","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
                    R"("HY_DM":"7","HYMX_DM":"48","BZ":"备注","lines":[{"XM":"餐费","JEXX":"120.50"}]})"},
    {kind::Construction, R"({"FPZL_DM":"0002011","FKF_MC":"李四","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
                         R"("XM_MC":"安澜花园","XM_BH":"XM001","FKF_BJ":"1","lines":[{"JSXM":"进度款","JEXX":"300"},)"
                         R"({"JSXM":"结算款","WSZ_HM":"WSZ9","JEXX":"0.25"}]})"},
    {kind::RealEstate, R"({"FPZL_DM":"0009011","FKF_MC":"李四","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
                       R"("XM_MC":"安澜花园","XM_BH":"XM001","BDCLPH":"3栋2单元","MJ_BJ":"1",)"
                       R"("lines":[{"JZMJ":"10","DJ":"150.5","KXXZ":"3.售房款"}]})"},
    {kind::InsuranceTwoPart, R"({"FPZL_DM":"0003011","FKF_MC":"李四","FKF_ZJHM":"42010019900101123X","KPR":"王五",)"
                             R"("DSCCS_JE":"12.5","FHR_MC":"复核","lines":[{"CBXZ":"交强险","BDH":"PD001","JE":"950"}]})"},
    {kind::InsuranceOnePart, R"({"FPZL_DM":"0003012","FKF_MC":"李四","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
                             R"("lines":[{"CBXZ":"商业险","BDH":"PD002","SM":"说明","JE":"88.8"}]})"},
};

// Certificates are made once for the suite, but gtest builds a new fixture per test, so each test
// gets a new bureau, state folder, home and key and sees no other test's invoices.
class OfflineUploadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = std::make_unique<TempHome>();
        MakeTestCertificates(root_->File("sub3"), "420102757000002", "00000003");
        MakeTestCertificates(root_->File("sub1"), "420102757000002", "00000001");
    }
    static void TearDownTestSuite() { root_.reset(); }

    void SetUp() override
    {
        bureau = std::make_unique<BureauProcess>(
            state.File("bureau"),
            std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                                     std::string(Group) + ":00000003:" + root_->File("sub3") + "/valid.pem",
                                     "--register-cert-file",
                                     std::string(Group) + ":00000001:" + root_->File("sub1") + "/valid.pem"});
        // The local database is created with the key device registered; the bureau's port and
        // sub-user 00000003's certificate are added after it.
        CreateDatabase(home.Dir(), config, FixedClock(), RegisterKeyDevice);
        {
            LocalStore store;
            store.Open(home.File(LocalStore::FileName));
            PointAtBureau(store, bureau->Port());
        }
        InstallCertificate(home, root_->File("sub3"));
        // The bureau tool issues a key for sub-user 00000003 at the path kvnt looks for it and
        // activates it; setup fails unless the tool exits 0.
        ASSERT_EQ(RunCommand(std::string(KVNT_BINARY_DIR "/tools/kvnt-bureau ") + BureauStateCommandArgs(state.File("bureau")) +
                             " issue-key --nsrlsh " + Group + " --fyhh 00000003 --password 123456 --out " + key +
                             " --activate >/dev/null"),
                  0);
    }

    // kvnt with its stdout and stderr kept; the exit status.
    int Run(const std::string& arguments, const std::string& fault = {})
    {
        // out.txt and err.txt are overwritten by each run, so Said and out.txt show the latest run
        // only.
        return RunCommand((fault.empty() ? "" : "KVNT_FAULT=" + fault + " ") + Kvnt + " " + arguments +
                          " --home " + home.Dir() + " >" + home.File("out.txt") + " 2>" + home.File("err.txt"));
    }
    // Writes the draft to draft.json and issues it offline as sub-user 00000003, with the PDF
    // written to invoice.pdf, which each call overwrites.
    int IssueOffline(const std::string& draft, const std::string& fault = {})
    {
        std::ofstream(home.File("draft.json")) << draft;
        return Run("issue --offline --user " + std::string(Group) + " --sub 00000003 --yes --draft " +
                       home.File("draft.json") + " --pdf " + home.File("invoice.pdf"),
                   fault);
    }
    int Upload(const std::string& fault = {}) { return Run("upload --user " + std::string(Group) + " --sub 00000003", fault); }
    std::string Said() { return ReadFileBytes(home.File("err.txt")); }

    // Reads the key file anew on each call and returns its offline entries in the key's order.
    std::vector<KeyOfflineEntry> Held() { return ReadKeyFile(LoadKeyFileBytes(key)).offline; }
    // Opens the store anew on each call, so rows a kvnt run just wrote are seen; the serial order
    // lets tests index rows by position.
    std::vector<StoreRow> Local()
    {
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        return store.Query("SELECT * FROM 网络发票开票记录主表 ORDER BY 开票记录流水号");
    }

    static std::unique_ptr<TempHome> root_;
    TempHome state;
    TempHome home;
    AppConfig config{home.Dir()};
    std::string key = KeyFilePath(home.Dir(), config);
    std::unique_ptr<BureauProcess> bureau;
};

std::unique_ptr<TempHome> OfflineUploadTest::root_;

TEST_F(OfflineUploadTest, EveryKindIssuedOfflineIsPrintedStoredAndReachesTheBureauWithItsCodes)
{
    // Kinds are issued in the order of Drafts; after each one the code read from the PDF must be
    // the 防伪码 (FWM at the bureau) of the newest stored row.
    for (const auto& [kind, draft] : Drafts) {
        ASSERT_EQ(IssueOffline(draft), 0) << kind << ": " << Said();
        const std::vector<StoreRow> stored = Local();
        ASSERT_FALSE(stored.empty());
        EXPECT_EQ(CodeInPdf(home, home.File("invoice.pdf")), stored.back().Text("防伪码")) << kind;
    }
    const std::vector<StoreRow> stored = Local();
    ASSERT_EQ(stored.size(), Drafts.size());
    EXPECT_EQ(Held().size(), Drafts.size());

    // Online issuing waits for the upload.
    std::ofstream(home.File("draft.json")) << Drafts[0].second;
    // Status 1 and a message naming kvnt upload: online issuing is blocked while offline invoices
    // wait.
    EXPECT_EQ(Run("issue --user " + std::string(Group) + " --sub 00000003 --yes --draft " + home.File("draft.json")), 1);
    EXPECT_NE(Said().find("kvnt upload"), std::string::npos) << Said();

    ASSERT_EQ(Upload(), 0) << Said();
    // rfind from position 0 checks that the upload's output begins with ◆.
    EXPECT_EQ(ReadFileBytes(home.File("out.txt")).rfind("◆", 0), 0u);
    for (const KeyOfflineEntry& entry : Held())
        EXPECT_TRUE(entry.uploaded) << entry.serial;
    EXPECT_TRUE(std::filesystem::exists(home.File("LXSCSJ.zip")));  // kept until the next upload
    EXPECT_FALSE(std::filesystem::exists(home.File("LXSCSJ.xml")));

    // The bureau answers getfpinfo with the codes the key gave, to any user of the taxpayer.
    BureauClient main(bureau->Port(), root_->File("sub1"), Group, "00000001");
    for (const StoreRow& row : stored) {
        DataSet found;
        // Each stored invoice is fetched by its machine-printed code and number with flag "1" and
        // must match in serial, FWM, CXM, printed number and amount.
        ASSERT_TRUE(main.Fetch(row.Text("发票种类代码"), row.Text("机打发票代码"), row.Text("机打发票号码"), "1", found));
        ASSERT_EQ(found.RowCount(), 1u) << row.Text("开票记录流水号");
        EXPECT_EQ(found.Text(0, "KPJL_LSH"), row.Text("开票记录流水号"));
        EXPECT_EQ(found.Text(0, "FWM"), row.Text("防伪码"));
        EXPECT_EQ(found.Text(0, "CXM"), row.Text("查询码"));
        EXPECT_EQ(found.Text(0, "YS_FP_HM"), row.Text("印刷发票号码"));
        EXPECT_DOUBLE_EQ(found.Number(0, "JEXX"), row.Number("金额小写"));
    }
    // Nothing waits any more: online issuing goes on.
    EXPECT_EQ(Upload(), 0);
    // A second upload finds nothing left and still exits 0.
    EXPECT_NE(Said().find("没有未上传的离线发票"), std::string::npos) << Said();
}

TEST_F(OfflineUploadTest, ATextTheKeyRecordCannotCarryIsRefusedBeforeTheKeyTakesIt)
{
    // Drafts[2] is the real-estate draft; its building number is replaced by one ending in #.
    std::string draft = Drafts[2].second;
    draft.replace(draft.find("3栋2单元"), std::string("3栋2单元").size(), "3#");
    EXPECT_EQ(IssueOffline(draft), 1);
    EXPECT_NE(Said().find("[销售不动产楼牌号]不能以“#”结尾，请重新输入！"), std::string::npos) << Said();
    // The key and the local store both stay empty: the draft was refused before the key took it.
    EXPECT_TRUE(Held().empty());
    EXPECT_TRUE(Local().empty());
}

TEST_F(OfflineUploadTest, AnUploadWhoseMarksWereLostIsAcceptedAgainWithoutKeepingAnythingTwice)
{
    ASSERT_EQ(IssueOffline(Drafts[0].second), 0) << Said();
    ASSERT_EQ(IssueOffline(Drafts[1].second), 0) << Said();
    // upload-accepted stops kvnt with 75 after the bureau accepted the upload, so no key entry is
    // marked uploaded.
    EXPECT_EQ(Upload("upload-accepted"), 75);
    for (const KeyOfflineEntry& entry : Held())
        EXPECT_FALSE(entry.uploaded);

    // The repeat upload succeeds and marks every entry, while the bureau's state holds only the
    // two rows the serial pattern matches.
    ASSERT_EQ(Upload(), 0) << Said();
    EXPECT_NE(ReadFileBytes(home.File("out.txt")).find("新接收0张"), std::string::npos) << ReadFileBytes(home.File("out.txt"));
    for (const KeyOfflineEntry& entry : Held())
        EXPECT_TRUE(entry.uploaded);
    EXPECT_EQ(BureauStateQuery(state.File("bureau"), "SELECT 1 FROM invoices WHERE kpjl_lsh LIKE '9%'").size(), 2u);
}

TEST_F(OfflineUploadTest, AnInvoiceTheKeyTookBeforeACrashIsStoredByTheNextRun)
{
    // after-key stops the run with 75 once the key holds the real-estate invoice and before the
    // store has it.
    EXPECT_EQ(IssueOffline(Drafts[2].second, "after-key"), 75);
    EXPECT_TRUE(Local().empty());
    ASSERT_EQ(Held().size(), 1u);

    // The next offline issue first stores the invoice held in the key and then issues its own, so
    // the key's first record matches the first local row.
    ASSERT_EQ(IssueOffline(Drafts[0].second), 0) << Said();
    const std::vector<StoreRow> stored = Local();
    ASSERT_EQ(stored.size(), 2u);
    const KeyInvoiceRecord first = ReadKeyInvoiceRecord(Held()[0].record);
    EXPECT_EQ(stored[0].Text("开票记录流水号"), first.KPJL_LSH());
    EXPECT_EQ(stored[0].Text("防伪码"), first.FWM);
}

// A batch of every kind with the key alone; a crash right after the key took an invoice, and the
// next run of the same file stores that one from the key and issues only the rest.
TEST_F(OfflineUploadTest, BatchWithTheKeyIssuesEachInvoiceOnceAcrossACrash)
{
    {
        // Each JSONL line is the draft with an ID field put first: substr(1) drops the draft's
        // opening brace, so Drafts[0] becomes {"ID":"K0","FPZL_DM":...}.
        std::ofstream lines(home.File("batch.jsonl"));
        for (std::size_t i = 0; i < Drafts.size(); ++i)
            lines << "{\"ID\":\"K" << i << "\"," << Drafts[i].second.substr(1) << "\n";
    }
    const std::string batch = "batch --offline --user " + std::string(Group) + " --sub 00000003 --yes --in " +
                              home.File("batch.jsonl") + " --report " + home.File("report.xlsx");
    // The crash comes right after the key took the first line's invoice: the key holds one record
    // and the store none.
    EXPECT_EQ(Run(batch, "after-key"), 75);
    EXPECT_TRUE(Local().empty());
    ASSERT_EQ(Held().size(), 1u);

    // Rerunning the same file stores the key's record and issues only the other lines: one row and
    // one key record per draft, position by position equal, and every kind different.
    ASSERT_EQ(Run(batch), 0) << Said();
    const std::vector<StoreRow> stored = Local();
    const std::vector<KeyOfflineEntry> held = Held();
    ASSERT_EQ(stored.size(), Drafts.size());
    ASSERT_EQ(held.size(), Drafts.size());
    std::set<std::string> kinds;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const KeyInvoiceRecord record = ReadKeyInvoiceRecord(held[i].record);
        EXPECT_EQ(stored[i].Text("开票记录流水号"), record.KPJL_LSH());
        EXPECT_EQ(stored[i].Text("防伪码"), record.FWM);
        kinds.insert(stored[i].Text("发票种类代码"));
    }
    EXPECT_EQ(kinds.size(), Drafts.size());

    // A third run of the same file adds nothing to the store or to the key.
    ASSERT_EQ(Run(batch), 0) << Said();
    EXPECT_EQ(Local().size(), Drafts.size());
    EXPECT_EQ(Held().size(), Drafts.size());
}

TEST_F(OfflineUploadTest, TheKeyRefusesPastItsDeadlineAndOverItsAmountsAndNothingIsStoredThen)
{
    // The approval (20 000.00 offline, 5 000.00 each) used up by four invoices, then one cent more.
    std::string draft = Drafts[0].second;
    // "120.50" is six characters long and is replaced by "5000"; four such invoices use up the
    // whole offline amount.
    draft.replace(draft.find("120.50"), 6, "5000");
    for (int n = 0; n < 4; ++n)
        ASSERT_EQ(IssueOffline(draft), 0) << Said();
    // The 5000 becomes 0.01; the key refuses it with status 1 and its refusal text.
    draft.replace(draft.find("5000"), 4, "0.01");
    EXPECT_EQ(IssueOffline(draft), 1);
    EXPECT_NE(Said().find("离线开票失败：金额不足！"), std::string::npos) << Said();

    // A year and more after the approval was written.
    ASSERT_EQ(RunCommand(std::string(KVNT_BINARY_DIR "/tools/kvnt-taxkey set-clock --key ") + key + " --days 400"), 0);
    EXPECT_EQ(IssueOffline(Drafts[1].second), 1);
    EXPECT_NE(Said().find("超过离线开票期限，不能进行离线开票！"), std::string::npos) << Said();
    // Neither refusal stored an invoice or added a key record: the four earlier invoices remain.
    EXPECT_EQ(Local().size(), 4u);
    EXPECT_EQ(Held().size(), 4u);
}

// ---- what the bureau refuses ------------------------------------------------------------------

// One tampered field of the key's first record; the upload is refused with the reason.
struct Tamper {
    const char* name;
    // Alters one field of a decoded record in place; refusal is text that the bureau's reply must
    // contain.
    std::function<void(KeyInvoiceRecord&)> change;
    std::string refusal;
};

TEST_F(OfflineUploadTest, TheBureauRefusesTheWholeUploadForOneRecordThatDoesNotHold)
{
    ASSERT_EQ(IssueOffline(Drafts[0].second), 0) << Said();
    ASSERT_EQ(IssueOffline(Drafts[1].second), 0) << Said();
    const KeyFileContents issued = ReadKeyFile(LoadKeyFileBytes(key));
    // Each entry changes one field, and each pass of the loop below starts again from the
    // untouched contents in issued, so only that one change is uploaded.
    const Tamper tampers[] = {
        {"code", [](KeyInvoiceRecord& r) { r.FWM[5] = r.FWM[5] == 'A' ? 'B' : 'A'; }, "防伪码"},
        {"amount", [](KeyInvoiceRecord& r) { r.fen = "12049"; }, "发票金额与明细金额合计不符！"},
        {"payer id", [](KeyInvoiceRecord& r) { r.main[6] = "420100199001019999"; }, "CA签名原文与发票数据不符！"},
        {"signature", [](KeyInvoiceRecord& r) { r.signature = "AAAA" + r.signature.substr(4); }, "CA签名验证失败！"},
        {"number", [](KeyInvoiceRecord& r) { r.YS_FP_HM = "00003001"; }, "不在您的ukey结存中！"},
        {"taxpayer", [](KeyInvoiceRecord& r) { r.main[9] = "00000002"; }, "发票数据与登录用户不符！"},
    };
    for (const Tamper& t : tampers) {
        KeyFileContents changed = issued;
        KeyInvoiceRecord r = ReadKeyInvoiceRecord(changed.offline[0].record);
        t.change(r);
        changed.offline[0].record = WriteKeyInvoiceRecord(r);
        SaveKeyFile(key, changed);
        // Status 1, and the reply must give both the reason and the serial of the tampered record.
        EXPECT_EQ(Upload(), 1) << t.name;
        EXPECT_NE(Said().find(t.refusal), std::string::npos) << t.name << ": " << Said();
        EXPECT_NE(Said().find(r.KPJL_LSH()), std::string::npos) << t.name;
    }
    // After every refusal the bureau holds none of the invoices, not even the untouched second
    // one.
    EXPECT_TRUE(BureauStateQuery(state.File("bureau"), "SELECT 1 FROM invoices WHERE kpjl_lsh LIKE '9%'").empty());
}

// An archive of the given files (name, bytes).
std::string Archive(const std::vector<std::pair<std::string, std::string>>& files, const TempHome& home)
{
    // The archive is built in one fixed file in the home, removed first so an earlier call leaves
    // nothing behind, and returned as its bytes.
    const std::string path = home.File("crafted.zip");
    std::filesystem::remove(path);
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : files)
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.data(), bytes.size(), 0), 0);
    zip_close(archive);
    return ReadFileBytes(path);
}

TEST_F(OfflineUploadTest, TheBureauReadsOnlyOneGbkDocumentOfItsNameFromTheArchive)
{
    // A GBK document with the expected name and an empty mainrs element; the last case sends it
    // alone.
    const std::string document = "<?xml version=\"1.0\" encoding=\"GBK\"?><xml name=\"TAX_OFF_FP\"><mainrs "
                                 "tableName=\"TmainTable\"/></xml>";
    // Each body must be refused with its text: not an archive, two entries, the right file name
    // inside a folder or behind ../, another file name, 80u << 20 bytes (80 MiB) of spaces, UTF-8
    // instead of GBK, another document name, and the valid wrapper with no invoice.
    const struct {
        const char* name;
        std::string body;
        std::string refusal;
    } cases[] = {
        {"not a zip", "LXSCSJ", "不是压缩文件"},
        {"two files", Archive({{"LXSCSJ.xml", document}, {"other.xml", document}}, home), "只能有一个"},
        {"a folder", Archive({{"dir/LXSCSJ.xml", document}}, home), "没有离线发票数据文件LXSCSJ.xml"},
        {"a path out", Archive({{"../LXSCSJ.xml", document}}, home), "没有离线发票数据文件LXSCSJ.xml"},
        {"another name", Archive({{"invoices.xml", document}}, home), "没有离线发票数据文件LXSCSJ.xml"},
        {"a bomb", Archive({{"LXSCSJ.xml", std::string(80u << 20, ' ')}}, home), "过大"},
        {"UTF-8", Archive({{"LXSCSJ.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><xml name=\"TAX_OFF_FP\"/>"}}, home),
         "必须为GBK编码"},
        {"another document", Archive({{"LXSCSJ.xml", "<?xml version=\"1.0\" encoding=\"GBK\"?><xml name=\"X\"/>"}}, home),
         "不是TAX_OFF_FP报文"},
        {"no invoice", Archive({{"LXSCSJ.xml", document}}, home), "缺少主表数据"},
    };
    // The sendoffxml URL is built directly from sub-user 00000001's login, so raw bodies reach the
    // bureau without kvnt making the upload.
    BureauClient main(bureau->Port(), root_->File("sub1"), Group, "00000001");
    CaCertificateReader reader(main.ca);
    const std::string url =
        RequestBuilder(main.login, main.prompter, main.clock, &reader)
            .Full({main.login.ServerUrl, main.login.NSRLSH, main.login.FYHH, main.login.UrlUserType, "sendoffxml",
                   main.login.Password});
    for (const auto& c : cases) {
        const std::string reply = GbkToUtf8(main.client.PostText(url, c.body));
        // Every reply must begin with ■ and contain the text of its case.
        EXPECT_EQ(reply.rfind("■", 0), 0u) << c.name << ": " << reply;
        EXPECT_NE(reply.find(c.refusal), std::string::npos) << c.name << ": " << reply;
    }
}

} // namespace
} // namespace kvnt::test
