// TaxKey against the software key: what each operation answers, shows and logs.
#include "TestSupport.h"

#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/IniFile.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/PasswordHash.h"
#include "taxkey/KeyCipher.h"
#include "taxkey/KeyFile.h"
#include "taxkey/KeyInvoiceRecord.h"
#include "taxkey/TaxKey.h"
#include "taxkey/VirtualTaxKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace kvnt {
namespace {

// The password SampleKey hashes into the key; SetUp puts it into the login so that ensureReady
// verifies.
constexpr const char* Password = "123456";
constexpr const char* Now = "2026-12-12 10:30:00";  // the fixed clock's time in log keys
constexpr const char* Uid = "90000001";
// The invoice code of the sample stock; Record also uses it as YS_FP_DM.
constexpr const char* GeneralCode = "242012600011";

// A secret of KeyCipher::SecretBytes copies of one character. 'k' is this key's; other fills stand
// for other keys.
std::string Secret(char fill)
{
    return std::string(KeyCipher::SecretBytes, fill);
}

// A key issued on the fixed clock's day: approval for the general kind (3 invoices, 1000.00
// each, 2000.00 offline, 5000.00 in all) and its numbers 1 to 100.
KeyFileContents SampleKey()
{
    KeyFileContents k;
    k.uid = Uid;
    k.secret = Secret('k');
    k.passwordHash = PasswordHash::Make(Password);
    k.taxpayer = {"420100000000002", "420102757000002", "澜州市安澜建筑工程有限公司", "24201020000",
                  "澜州市地方税务局东湖分局", "00000003", "", "1"};
    // Items are read by getValue. "1" holds the list getHYXX parses and "5" the next record
    // serial. "6" is "1" here, and zxkp refuses once it is "0".
    k.items = {{"1", "4A01B02C5A03"}, {"5", "900000010000001"}, {"6", "1"}, {"8", "SG01"}};
    k.pictures = {{"1", "424d00"}, {"4", "424d04"}};
    // Amounts are in fen: 100000 is the 1000.00 single maximum, and 200000 and 500000 are the
    // offline and total limits. 3 is the number of invoices; the date is the approval's start.
    k.approval = {{"0000011", 3, 100000, 200000, 500000, "20261212"}};
    // One range of GeneralCode, numbers 1 to 100, which getJCXX shows as 00000001 to 00000100.
    k.stock = {{"0000011", GeneralCode, 1, 100}};
    return k;
}

// Builds a general record for lxkp. Only serial, number, amount and kind vary; the one detail line
// stays at 10.00 whatever fen says. lxkp's codes come from FWM, CXM and the JD fields, e.g.
// "FWM00000007~~CXM~~242612600011~~00000007@@" for number "00000007".
std::string Record(const std::string& serial, const std::string& number, const std::string& fen,
                   const std::string& kind = "0000011")
{
    KeyInvoiceRecord r;
    r.FPZL_DM = kind;
    r.YS_FP_DM = GeneralCode;
    r.YS_FP_HM = number;
    r.JMM = "748";
    r.fen = fen;
    r.date = "20261212";
    r.main[0] = serial;
    r.main[1] = "1";
    r.lines = {{"1", serial, "饮食业-餐费", "10.00"}};
    r.signedText = "a|b|";
    r.signature = "c2ln";
    r.issuer = "CA";
    r.FWM = "FWM" + number;
    r.CXM = "CXM";
    r.JD_FP_DM = "242612600011";
    r.JD_FP_HM = number;
    return WriteKeyInvoiceRecord(r);
}

class TaxKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        login.Password = Password;
        Write(SampleKey());
    }

    void Write(const KeyFileContents& contents) { SaveKeyFile(path, contents); }
    // Reads the file afresh, so it shows what was written to disk, not what a TaxKey holds.
    KeyFileContents Stored() { return ReadKeyFile(LoadKeyFileBytes(path)); }
    // Read, change, write of the file without going through a TaxKey, for states a test needs
    // before the key reads it.
    void Change(const std::function<void(KeyFileContents&)>& change)
    {
        KeyFileContents k = Stored();
        change(k);
        Write(k);
    }

    // Opens and verifies the key, then drops the messages ensureReady showed, so a test checks
    // only what its own calls show.
    bool Ready()
    {
        const bool ready = key.ensureReady();
        prompter.messages.clear();
        return ready;
    }

    // The log is an INI section whose keys join a tag, the fixed clock's time and a suffix, e.g.
    // "ukeyunit2026-12-12 10:30:00openUkey". An empty optional means nothing was logged under that
    // key.
    std::optional<std::string> Logged(const std::string& tag, const std::string& suffix)
    {
        return IniRead(log.FilePath(), ErrorLog::Section, tag + Now + suffix);
    }

    // What the bureau answers for this key's last random.
    std::string SealedFor(const std::string& plain, const std::string& secret = Secret('k'),
                          const std::string& uid = Uid)
    {
        // Seals plain with the random now stored in the key file, so getRandom must run first. A
        // text sealed for one random no longer fits after the next getRandom.
        return KeyCipher::Seal(secret, uid, Stored().random, plain);
    }

    // home comes first: path, log and device are built from it, in declaration order.
    test::TempHome home;
    test::FixedClock clock;
    ErrorLog log{home.Dir(), clock};
    std::string path = home.File("ukey.key");
    LoginContext login;
    test::RecordingPrompter prompter;
    VirtualTaxKey device{path, clock, &log};
    TaxKey key{device, login, prompter, log};
};

// ---- reports -------------------------------------------------------------------------------

struct FailedCall {
    const char* name;
    std::function<bool(TaxKey&)> call;  // true when the operation reported success
    // The code expected at the start of the logged text, e.g. 8036 for isInserted and openUkey.
    int code;
    const char* message;  // "" when nothing is shown
    const char* logName;  // "" when nothing is logged
    // Appended after the code in the logged value.
    const char* logText;
};

// One case per TaxKey operation, run against a key whose file is gone. Calls that return text
// count as failed when the text is empty, so text() turns them into the bool the table needs.
std::vector<FailedCall> FailedCalls()
{
    // data is captured by value and the lambdas are mutable, so each of the two DataSet calls
    // fills its own copy.
    DataSet data;
    auto text = [](std::string t) { return !t.empty(); };
    // getValue and getAdPicture neither show nor log. setValue logs but shows nothing, and its log
    // key carries the item name, " setValue：6".
    return {
        {"isInserted", [](TaxKey& k) { return k.isInserted(); }, 8036, "warning:请插入Ukey!", "", ""},
        {"openUkey", [](TaxKey& k) { return k.openUkey(); }, 8036, "warning:打开ukey失败！", "openUkey", ":打开ukey失败！"},
        {"verify", [](TaxKey& k) { return k.verify(Password); }, 8002, "warning:输入的密码不正确！", "verify",
         ":输入的密码不正确！"},
        {"setPassword", [](TaxKey& k) { return k.setPassword(Password, "x1"); }, 8002, "warning:修改ukey密码失败！",
         "setPassword", ":修改ukey密码失败！"},
        {"setHdxx", [](TaxKey& k) { return k.setHdxx("00"); }, 8002, "warning:往ukey中写纳税人核定信息失败！", "setHdxx",
         ":往ukey写中纳税人核定信息失败！"},
        {"fpfs", [](TaxKey& k) { return k.fpfs("00"); }, 8002, "warning:往ukey中写结存失败！", "fpfs",
         ":往ukey中写结存失败！"},
        {"setValue", [](TaxKey& k) { return k.setValue("6", "0"); }, 8002, "", " setValue：6", ":往ukey写数据失败！"},
        {"getUkeyTime", [=](TaxKey& k) { return text(k.getUkeyTime(8)); }, 8002, "warning:从ukey获取时间失败！",
         "getUkeyTime", ":从ukey获取时间失败！"},
        {"getUID", [=](TaxKey& k) { return text(k.getUID()); }, 8002, "warning:获得ukey的ID失败！", "getUID",
         ":获得ukey的ID失败！"},
        {"getNsr", [](TaxKey& k) { return k.getNsr(); }, 8002, "warning:从ukey中读取纳税人信息失败！", "getNsr",
         ":从ukey中读取纳税人信息失败！"},
        {"getNsrHdxx", [data](TaxKey& k) mutable { return k.getNsrHdxx(data); }, 8002,
         "warning:读取ukey中纳税人核定信息失败！", "getNsrHdxx", ":读取ukey中纳税人核定信息失败！"},
        {"getJCXX", [data](TaxKey& k) mutable { return k.getJCXX(data); }, 8002, "system:从ukey中读取结存信息失败！",
         "getJCXX", ":从ukey中读取结存信息失败！"},
        {"getValue", [=](TaxKey& k) { return text(k.getValue("2")); }, 8002, "", "", ""},
        {"haveOffWscKp", [](TaxKey& k) { return k.haveOffWscKp(); }, 8002, "warning:获取未上传标记失败！",
         "haveOffWscKp", ":获取未上传标记失败！"},
        {"getWscLSH", [](TaxKey& k) { return k.getWscLSH(); }, 8002, "warning:获取未上传开票记录流水号失败！",
         "getWscLSH", ":获取未上传开票记录流水号失败！"},
        {"getWscKp", [=](TaxKey& k) { return text(k.getWscKp("1")); }, 8002, "warning:根据流水号读取ukey开票信息失败！",
         "getWscKp", ":根据流水号读取ukey开票信息失败！"},
        {"formatStr", [=](TaxKey& k) { return text(k.formatStr("x", "0")); }, 8002, "warning:格式化数据失败！",
         "formatStr", ":格式化数据失败！"},
        {"setFpscBj", [](TaxKey& k) { return k.setFpscBj("1"); }, 8002, "warning:更新ukey发票上传标记失败！",
         "setFpscBj", ":更新ukey发票上传标记失败！"},
        {"zxkp", [](TaxKey& k) { return k.zxkp("0000011~~242012600011~~00000001~~100~~20261212~~1@@"); }, 8002,
         "system:在线开票保存ukey失败：设备已拔出！", "zxkp", ":保存在线开票信息到ukey失败！"},
        {"lxkp", [=](TaxKey& k) { return text(k.lxkp(Record("1", "00000001", "100"))); }, 8002,
         "system:离线开票失败：设备已拔出！", "lxkp", ":离线开票失败！"},
        {"getAdPicture", [=](TaxKey& k) { return text(k.getAdPicture("1")); }, 8002, "", "", ""},
        {"clearAllFp", [](TaxKey& k) { return k.clearAllFp(); }, 8002, "warning:清空ukey结存失败！", "clearAllFp",
         ":清空ukey结存失败！"},
        {"getRandom", [=](TaxKey& k) { return text(k.getRandom()); }, 8002, "warning:从ukey获得随机数失败！",
         "getRandom", ":从ukey获取随机数异常！"},
        {"getLXKKJE", [=](TaxKey& k) { return text(k.getLXKKJE("0000011", "1")); }, 8002,
         "system:8002:获得离线已开总金额失败！", "getLXKKJE", ":获得离线已开总金额失败！"},
    };
}

// The key was ready and has been pulled out: every operation fails with its own report.
TEST_F(TaxKeyTest, FailedCallsShowAndLogTheirOwnTexts)
{
    // Each case starts from a fresh, ready key, then removes the key file and the log. The call
    // meets a pulled-out key, and any log file afterwards comes from that call alone.
    for (const FailedCall& c : FailedCalls()) {
        SCOPED_TRACE(c.name);
        Write(SampleKey());
        ASSERT_TRUE(Ready());
        std::filesystem::remove(path);
        std::filesystem::remove(log.FilePath());
        EXPECT_FALSE(c.call(key));
        const std::vector<std::string> shown =
            *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{};
        EXPECT_EQ(prompter.messages, shown);
        if (*c.logName)
            EXPECT_EQ(Logged("ukeyunit", c.logName), std::to_string(c.code) + c.logText);
        else
            EXPECT_FALSE(std::filesystem::exists(log.FilePath()));
    }
}

// Unlike the table above, getHYXX's message carries the code 8002 after its kind. Its store is an
// empty database made for this test only.
TEST_F(TaxKeyTest, IndustryFailureShowsTheCodeInTheTitleBox)
{
    ASSERT_TRUE(Ready());
    std::filesystem::remove(path);
    test::TempHome other;
    LocalStore store;
    store.Create(other.File("x.db"));
    EXPECT_FALSE(key.getHYXX(store));
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"system:8002:从ukey中读取行业信息失败！"});
    EXPECT_EQ(Logged("ukeyunit", "getHYXX"), "8002:从ukey中读取行业信息失败！");
}

// A device that raises on every call, as a missing or unregistered control does.
class RaisingDevice final : public TaxKeyDevice {
public:
    // Declared int and [[noreturn]], so every override can return its call. strResult ends without
    // a return because control never gets past Raise.
    [[noreturn]] static int Raise() { throw std::runtime_error("控件未注册"); }
    std::u16string strResult() override { Raise(); }
    int isInserted() override { return Raise(); }
    int openUkey() override { return Raise(); }
    int verify(const std::u16string&) override { return Raise(); }
    int setPassword(const std::u16string&, const std::u16string&) override { return Raise(); }
    int setHdxx(const std::u16string&) override { return Raise(); }
    int fpfs(const std::u16string&) override { return Raise(); }
    int setValue(const std::u16string&, const std::u16string&) override { return Raise(); }
    int getUkeyTime(int) override { return Raise(); }
    int getUID() override { return Raise(); }
    int getNsr() override { return Raise(); }
    int getNsrHdxx() override { return Raise(); }
    int getJCXX() override { return Raise(); }
    int getValue(const std::u16string&) override { return Raise(); }
    int getWscLSH() override { return Raise(); }
    int getWscKp(const std::u16string&) override { return Raise(); }
    int formatText(const std::u16string&) override { return Raise(); }
    int formatApproval(const std::u16string&) override { return Raise(); }
    int formatStock(const std::u16string&) override { return Raise(); }
    int setFpscBj(const std::u16string&) override { return Raise(); }
    int zxkp(const std::u16string&) override { return Raise(); }
    int lxkp(const std::u16string&) override { return Raise(); }
    int getAdPicture(const std::u16string&) override { return Raise(); }
    int clearAllFp() override { return Raise(); }
    int getRandom(int) override { return Raise(); }
    int getLXKKJE(const std::u16string&) override { return Raise(); }
};

TEST_F(TaxKeyTest, ExceptionsAreLoggedWithTheTextOfTheirOperation)
{
    struct Case {
        const char* name;
        std::function<bool(TaxKey&)> call;
        std::vector<std::string> shown;
        const char* tag;
        const char* logSuffix;  // "" when nothing is logged
    };
    DataSet data;
    auto text = [](std::string t) { return !t.empty(); };
    // Under exceptions the log tags differ from the failure table: "ukeyUnit" with a capital U,
    // and lxkp under its own tag "lxkp". setHdxx neither shows nor logs.
    const std::vector<Case> cases{
        {"isInserted", [](TaxKey& k) { return k.isInserted(); }, {"system:没有插入ukey！"}, "ukeyUnit", "没有插入ukey："},
        {"openUkey", [](TaxKey& k) { return k.openUkey(); }, {"system:打开ukey失败！"}, "ukeyUnit", "打开ukey失败："},
        {"verify", [](TaxKey& k) { return k.verify("x"); }, {"system:验证口令失败！"}, "ukeyUnit", "验证口令失败："},
        {"setPassword", [](TaxKey& k) { return k.setPassword("a", "b"); }, {}, "ukeyUnit", "修改ukey密码异常："},
        {"setHdxx", [](TaxKey& k) { return k.setHdxx("00"); }, {}, "", ""},
        {"fpfs", [](TaxKey& k) { return k.fpfs("00"); }, {}, "ukeyUnit", "发票发售异常："},
        {"setValue", [](TaxKey& k) { return k.setValue("6", "0"); }, {}, "ukeyUnit", "往ukey写数据异常："},
        {"getUkeyTime", [=](TaxKey& k) { return text(k.getUkeyTime(0)); }, {"system:获得ukey时间失败！"}, "ukeyUnit",
         "获得ukey时间异常，："},
        {"getUID", [=](TaxKey& k) { return text(k.getUID()); }, {}, "ukeyUnit", "获得ukey的ID异常："},
        {"getNsr", [](TaxKey& k) { return k.getNsr(); }, {"warning:从ukey中读取纳税人信息失败！"}, "ukeyUnit",
         "从ukey中读取纳税人信息异常，："},
        {"getNsrHdxx", [data](TaxKey& k) mutable { return k.getNsrHdxx(data); }, {}, "ukeyUnit",
         "读取ukey中纳税人核定信息异常，："},
        {"getJCXX", [data](TaxKey& k) mutable { return k.getJCXX(data); }, {"system:从ukey中读取结存信息失败！"},
         "ukeyUnit", "从ukey中读取结存信息失败！："},
        {"getValue", [=](TaxKey& k) { return text(k.getValue("2")); }, {}, "ukeyUnit", "从ukey读取数据异常："},
        {"getWscLSH", [](TaxKey& k) { return k.getWscLSH(); }, {}, "ukeyUnit", "获取未上传开票记录流水号异常："},
        {"getWscKp", [=](TaxKey& k) { return text(k.getWscKp("1")); }, {}, "ukeyUnit", "根据流水号读取ukey开票信息异常："},
        {"formatStr", [=](TaxKey& k) { return text(k.formatStr("x", "1")); }, {}, "ukeyUnit", "format数据异常："},
        {"setFpscBj", [](TaxKey& k) { return k.setFpscBj("1"); }, {}, "ukeyUnit", "更新ukey发票上传标记异常："},
        {"zxkp", [](TaxKey& k) { return k.zxkp("x"); }, {}, "ukeyUnit", "在线开票异常："},
        {"lxkp", [=](TaxKey& k) { return text(k.lxkp("x")); }, {}, "lxkp", "离线开票异常："},
        {"getAdPicture", [=](TaxKey& k) { return text(k.getAdPicture("1")); }, {}, "ukeyUnit", "从ukey获得广告图片异常："},
        {"clearAllFp", [](TaxKey& k) { return k.clearAllFp(); }, {}, "ukeyUnit", "清空ukey结存异常："},
        {"getRandom", [=](TaxKey& k) { return text(k.getRandom()); }, {}, "ukeyUnit", "从ukey获取随机数异常："},
        {"getLXKKJE", [=](TaxKey& k) { return text(k.getLXKKJE("0000011", "2")); }, {}, "ukeyUnit",
         "获得离线已开总金额失败："},
    };
    // One TaxKey on the raising device serves every case; messages and the log are cleared before
    // each one.
    RaisingDevice raising;
    TaxKey broken(raising, login, prompter, log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.messages.clear();
        std::filesystem::remove(log.FilePath());
        EXPECT_FALSE(c.call(broken));
        EXPECT_EQ(prompter.messages, c.shown);
        if (*c.logSuffix)
            EXPECT_EQ(Logged(c.tag, c.logSuffix), "控件未注册");
        else
            EXPECT_FALSE(std::filesystem::exists(log.FilePath()));
    }
    // The pending check lets the exception through to the login, which then fails.
    EXPECT_THROW(broken.haveOffWscKp(), std::runtime_error);
}

// ---- opening the key -----------------------------------------------------------------------

TEST_F(TaxKeyTest, EnsureReadyStopsAtTheFirstFailure)
{
    // With the file renamed away the key counts as not inserted, so ensureReady stops before open
    // and verify.
    std::filesystem::rename(path, path + ".out");
    EXPECT_FALSE(key.ensureReady());
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"warning:请插入Ukey!"});  // no open, no verify

    std::filesystem::rename(path + ".out", path);
    prompter.messages.clear();
    login.Password = "654321";
    EXPECT_FALSE(key.ensureReady());
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"warning:输入的密码不正确！"});
    // A wrong password is logged under code 8011, not the 8002 of a removed key.
    EXPECT_EQ(Logged("ukeyunit", "verify"), "8011:输入的密码不正确！");

    // Nothing counts as verified after a wrong password.
    prompter.messages.clear();
    // getNsr fails on a key whose verify failed, logged under 8012.
    EXPECT_FALSE(key.getNsr());
    EXPECT_EQ(Logged("ukeyunit", "getNsr"), "8012:从ukey中读取纳税人信息失败！");

    login.Password = Password;
    // Verifying again with the right password succeeds; the failed attempt left nothing that
    // blocks it.
    EXPECT_TRUE(key.ensureReady());
}

TEST_F(TaxKeyTest, ADamagedOrForeignKeyFileIsNotInitialisedAndStaysAsItWas)
{
    // A file of three changes after its first group: a record issued, uploaded, an item set.
    ASSERT_TRUE(Ready());
    ASSERT_FALSE(key.lxkp(Record("900000010000001", "00000001", "100")).empty());
    ASSERT_TRUE(key.setFpscBj("900000010000001"));
    ASSERT_TRUE(key.setValue("2", "诚信经营"));
    // good holds several sealed groups, each ending in a line that starts with "commit\t".
    const std::string good = LoadKeyFileBytes(path);
    // Returns good with one bit of the byte at the given position flipped.
    auto flipped = [&good](std::size_t at) {
        std::string bytes = good;
        bytes.at(at) ^= 0x01;
        return bytes;
    };
    // Where the first group's seal line begins.
    const std::size_t firstSeal = good.find("commit\t");
    // recordGroup is the start of the line after the second seal, and uploadedGroup the start of
    // the line after the third. Erasing between them drops one whole sealed group, and that must
    // still be found.
    const std::size_t recordGroup = good.find("\n", good.find("commit\t", firstSeal + 1)) + 1;
    const std::size_t uploadedGroup = good.find("\n", good.find("commit\t", recordGroup)) + 1;
    std::string changeLeftOut = good;
    changeLeftOut.erase(recordGroup, uploadedGroup - recordGroup);
    std::string foreign = good;
    // Only the version number in the header changes, so this case expects its own reason, not the
    // damaged one.
    foreign.replace(0, std::string("KVNT-UKEY\t2").size(), "KVNT-UKEY\t3");
    struct Case {
        const char* name;
        std::string bytes;
        const char* reason;
    };
    // The damaged cases share one reason text; the version case and the text that is no key each
    // expect their own.
    const std::vector<Case> cases{
        {"a byte of the taxpayer in the first group", flipped(good.find("澜州")), "已损坏"},
        {"a byte of the first group's seal", flipped(firstSeal + 10), "已损坏"},
        {"a byte of the record issued", flipped(good.find("饮食业")), "已损坏"},
        {"a byte of the upload mark", flipped(good.find("uploaded\t") + 12), "已损坏"},
        {"a byte of the last change", flipped(good.rfind("诚信经营")), "已损坏"},
        {"a byte of the last seal", flipped(good.size() - 5), "已损坏"},
        {"a change left out", changeLeftOut, "已损坏"},
        {"cut short inside the first group", good.substr(0, firstSeal / 2), "已损坏"},
        {"other version", foreign, "版本不符"},
        {"not a key", "hello", "不是ukey文件"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Writes the case's bytes over the key file. The block closes the stream, so the bytes
            // are on disk before the key reads them.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        // The write time taken here shows below that a refused file is not rewritten, not even
        // with the same bytes.
        const auto before = std::filesystem::last_write_time(path);
        std::filesystem::remove(log.FilePath());
        prompter.messages.clear();
        EXPECT_FALSE(key.ensureReady());
        EXPECT_EQ(prompter.messages, std::vector<std::string>{"warning:打开ukey失败！"});
        // The open failure logs 8035 under the unit tag, and the reason goes into a second entry
        // under the tag "ukeyfile".
        EXPECT_EQ(Logged("ukeyunit", "openUkey"), "8035:打开ukey失败！");
        const auto reason = Logged("ukeyfile", "ukey文件无法使用：");
        ASSERT_TRUE(reason);
        EXPECT_NE(reason->find(c.reason), std::string::npos) << *reason;
        EXPECT_EQ(LoadKeyFileBytes(path), c.bytes);
        EXPECT_EQ(std::filesystem::last_write_time(path), before);
    }
}

TEST_F(TaxKeyTest, AWriteCutShortLeavesTheKeyAsItWas)
{
    ASSERT_TRUE(Ready());
    // EXPECT_EXIT runs the block in a child process, so setenv reaches only the child. With
    // KVNT_FAULT set to "ukey-write", the write ends the child with exit code 75.
    EXPECT_EXIT(
        {
            setenv("KVNT_FAULT", "ukey-write", 1);
            key.setValue("6", "0");
        },
        ::testing::ExitedWithCode(75), "");
    // The parent still reads the old value "1".
    EXPECT_EQ(Stored().items.at("6"), "1");
    EXPECT_TRUE(key.setValue("6", "0"));
    EXPECT_EQ(Stored().items.at("6"), "0");
    // The change that was cut off is gone from the file, not kept behind the one that succeeded.
    const std::string bytes = LoadKeyFileBytes(path);
    // find and rfind meet only when the text occurs once, so the cut-off write left no copy of
    // "item\t6\t0" ahead of the successful one.
    EXPECT_EQ(bytes.find("item\t6\t0"), bytes.rfind("item\t6\t0"));
}

// Writing the key anew (here converting a key of the first version) killed before the new file
// took the key's name: the old file is untouched, and the next change converts it.
TEST_F(TaxKeyTest, AKeyWrittenAnewAndCutShortStaysAsItWas)
{
    // KVNT_SOURCE_DIR is pasted onto the literal, so the fixture is read from the source tree.
    const std::string first = test::ReadFileBytes(KVNT_SOURCE_DIR "/tests/taxkey/data/ukey-v1.key");
    SaveKeyFileBytes(path, first);
    ASSERT_TRUE(Ready());
    // The fault "ukey-replace" ends the child while it writes the file anew, before the new file
    // takes the key's name.
    EXPECT_EXIT(
        {
            setenv("KVNT_FAULT", "ukey-replace", 1);
            key.setValue("2", "依法纳税");
        },
        ::testing::ExitedWithCode(75), "");
    EXPECT_EQ(LoadKeyFileBytes(path), first);
    // getValue reads the unchanged first-version file, so it still gives that file's value of item
    // "2".
    EXPECT_EQ(key.getValue("2"), "诚信经营<br>依法纳税");
    ASSERT_TRUE(key.setValue("2", "依法纳税"));
    // The first change that completes converts the file: it now starts with the second-version
    // header.
    EXPECT_TRUE(LoadKeyFileBytes(path).starts_with("KVNT-UKEY\t2\n"));
    EXPECT_EQ(key.getValue("2"), "依法纳税");
}

// Another program's change cut off anywhere before it was sealed (a power cut): the key reads as
// before it, and the next change takes the place of the cut-off bytes.
TEST_F(TaxKeyTest, AChangeCutOffAnywhereIsLeftOutAndWrittenOver)
{
    ASSERT_TRUE(Ready());
    ASSERT_TRUE(key.setValue("2", "一"));
    const std::string before = LoadKeyFileBytes(path);
    const std::string copy = home.File("copy.key");
    SaveKeyFileBytes(copy, before);
    // A second software key on a copy issues one record, so the bytes it appends can be cut and
    // replayed on the real file.
    VirtualTaxKey otherDevice(copy, clock, &log);
    TaxKey other(otherDevice, login, prompter, log);
    ASSERT_TRUE(other.ensureReady());
    ASSERT_FALSE(other.lxkp(Record("900000010000001", "00000001", "100")).empty());
    // Up to the seal of the group that took the record (the serial's advance follows apart).
    const std::string all = LoadKeyFileBytes(copy);
    // sealed is the end of the first seal line that follows an offline line past the old end of
    // the file. change is what the other key appended up to there.
    const std::size_t sealed = all.find('\n', all.find("commit\t", all.find("\noffline\t", before.size()))) + 1;
    const std::string change = all.substr(before.size(), sealed - before.size());
    // The change must exceed 80 bytes, so the cut at change.size() - 80 falls inside it.
    ASSERT_GT(change.size(), 80u);
    // Cuts after the first byte, in the middle, 80 bytes before the end and one byte before the
    // end; each leaves the group unsealed.
    for (const std::size_t cut : {std::size_t{1}, change.size() / 2, change.size() - 80, change.size() - 1}) {
        SCOPED_TRACE(cut);
        SaveKeyFileBytes(path, before);
        ASSERT_TRUE(Ready());
        // Appends the partial group to the key file, as another program killed mid-write would
        // leave it.
        std::ofstream(path, std::ios::binary | std::ios::app) << change.substr(0, cut);
        EXPECT_EQ(key.getValue("2"), "一");
        // getWscLSH finds no pending record, because the record sits in the unsealed part.
        EXPECT_FALSE(key.getWscLSH());
        EXPECT_EQ(Stored().offline.size(), 0u);
        ASSERT_TRUE(key.setValue("3", "二"));
        const KeyFileContents after = Stored();
        EXPECT_EQ(after.items.at("3"), "二");
        EXPECT_EQ(after.offline.size(), 0u);
        // The stock still has its one range, so the record's number was not taken either.
        EXPECT_EQ(after.stock.size(), 1u);
    }
}

TEST_F(TaxKeyTest, TwoProgramsOnOneKeySeeEachOthersChanges)
{
    // Both keys work on the same file, and each sees the other's writes without reopening.
    VirtualTaxKey otherDevice(path, clock, &log);
    TaxKey other(otherDevice, login, prompter, log);
    ASSERT_TRUE(Ready());
    ASSERT_TRUE(other.ensureReady());
    EXPECT_EQ(key.getValue("2"), "");
    ASSERT_TRUE(other.setValue("2", "一"));
    EXPECT_EQ(key.getValue("2"), "一");
    ASSERT_TRUE(key.setValue("3", "二"));
    EXPECT_EQ(other.getValue("3"), "二");
    EXPECT_EQ(other.getValue("2"), "一");

    // A number one of them issued is gone from the stock for the other.
    ASSERT_FALSE(other.lxkp(Record("900000010000001", "00000001", "100")).empty());
    prompter.messages.clear();
    // Number 00000001 left the stock with the other key's issue, so this key refuses it though it
    // never issued it.
    EXPECT_TRUE(key.lxkp(Record("900000010000002", "00000001", "100")).empty());
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"system:离线开票失败：ukey中无此发票！"});
    ASSERT_FALSE(key.lxkp(Record("900000010000002", "00000002", "100")).empty());
    const KeyFileContents stored = Stored();
    EXPECT_EQ(stored.offline.size(), 2u);
    // Both issues count in the one approval: two invoices and 100 + 100 fen.
    EXPECT_EQ(stored.approval[0].offlineCount, 2);
    EXPECT_EQ(stored.approval[0].offlineIssued, 200);
}

// The fixture was written by the writer of the first version of the file: the key 90000003 of
// sub-user 00000003 of 420100000000002 (secret 32 times "f"), the general kind approved (10
// invoices, 1000.00 each, 2000.00 offline, 5000.00 in all; 20.00 issued offline, 15.00 counted
// online), stock 1-4 and 7-100 of 242012600011, offline records 900000030000001 (NO. 5, uploaded)
// and 900000030000002 (NO. 6, pending), and the online records of NO. 200 (20.00) and of its
// red-letter invoice (-5.00).
TEST_F(TaxKeyTest, AKeyOfTheFirstVersionIsReadAsItIsAndConvertedByItsFirstChange)
{
    const std::string first = test::ReadFileBytes(KVNT_SOURCE_DIR "/tests/taxkey/data/ukey-v1.key");
    SaveKeyFileBytes(path, first);
    // Joins the approval row, the offline and online amounts and every stock range into one text,
    // so one comparison checks them all before and after the conversion.
    auto approvalAndStock = [this] {
        DataSet approval, stock;
        EXPECT_TRUE(key.getNsrHdxx(approval));
        EXPECT_TRUE(key.getJCXX(stock));
        std::string text = approval.Text(0, "FPZL_DM") + " " + approval.Text(0, "XKZS") + " " +
                           approval.Text(0, "DZZDJE") + " " + approval.Text(0, "XKJE_LX") + " " +
                           approval.Text(0, "XKJE_ALL") + " " + key.getLXKKJE("0000011", "1") + " " +
                           key.getLXKKJE("0000011", "2");
        for (std::size_t row = 0; row < stock.RowCount(); ++row)
            text += " " + stock.Text(row, "QSHM") + "-" + stock.Text(row, "ZZHM");
        return text;
    };
    ASSERT_TRUE(Ready());
    ASSERT_TRUE(key.getNsr());
    EXPECT_EQ(login.NSRLSH + "/" + login.FYHH, "420100000000002/00000003");
    EXPECT_EQ(key.getUID(), "90000003");
    EXPECT_EQ(key.getValue("5"), "900000030000003");
    // 15.00 is the 20.00 of NO. 200 less its 5.00 red-letter invoice. The stock skips 5 and 6,
    // which were issued.
    EXPECT_EQ(approvalAndStock(), "0000011 10 1000.00 2000.00 5000.00 20.00 15.00 00000001-00000004 00000007-00000100");
    ASSERT_TRUE(key.getWscLSH());
    EXPECT_EQ(key.RecordSerials(), std::vector<std::string>{"900000030000002"});
    EXPECT_EQ(ReadKeyInvoiceRecord(key.getWscKp("900000030000002")).YS_FP_HM, "00000006");
    EXPECT_EQ(LoadKeyFileBytes(path), first);  // reading writes nothing

    // The online record of NO. 200 given again still counts once.
    ASSERT_TRUE(key.zxkp("0000011~~242012600011~~00000200~~2000~~20261211~~1@@"));
    // A duplicate online record writes nothing, so the file stays byte for byte the first version.
    EXPECT_EQ(LoadKeyFileBytes(path), first);
    ASSERT_TRUE(key.setValue("2", "诚信经营"));
    EXPECT_TRUE(LoadKeyFileBytes(path).starts_with("KVNT-UKEY\t2\n"));
    EXPECT_EQ(approvalAndStock(), "0000011 10 1000.00 2000.00 5000.00 20.00 15.00 00000001-00000004 00000007-00000100");
    // The -500 fen red-letter record is already in the file too, so the online amount stays 15.00.
    ASSERT_TRUE(key.zxkp("0000011~~242012600011~~00000200~~-500~~20261211~~2@@"));
    EXPECT_EQ(key.getLXKKJE("0000011", "2"), "15.00");
    ASSERT_TRUE(key.getWscLSH());
    EXPECT_EQ(key.RecordSerials(), std::vector<std::string>{"900000030000002"});
    EXPECT_EQ(key.getValue("2"), "诚信经营");

    // The numbers of both records stay issued when the range is loaded again, the uploaded one too.
    ASSERT_TRUE(key.clearAllFp());
    ASSERT_EQ(key.getRandom().size(), 32u);
    // Loading 1-10 anew keeps 5 and 6 issued, leaving 1-4 and 7-10.
    const std::string stock = key.formatStr(WriteStockInput({"0000011", GeneralCode, 1, 10}), "0");
    // This key's secret is 32 'f' and its identifier 90000003, so the seal uses those, not the
    // sample key's.
    ASSERT_TRUE(key.fpfs(SealedFor(stock, Secret('f'), "90000003")));
    EXPECT_EQ(approvalAndStock(), "0000011 10 1000.00 2000.00 5000.00 20.00 15.00 00000001-00000004 00000007-00000010");
}

// Big records, so that a few uploads make the file worth writing anew.
std::string BigRecord(const std::string& serial, const std::string& number)
{
    KeyInvoiceRecord r = ReadKeyInvoiceRecord(Record(serial, number, "100"));
    // An 8000-byte signature makes each record large.
    r.signature = std::string(8000, 'A');
    return WriteKeyInvoiceRecord(r);
}

TEST_F(TaxKeyTest, UploadedRecordsLeaveTheFileAndTheirNumbersStayIssued)
{
    constexpr int Records = 12;
    Change([](KeyFileContents& k) {
        // Raises the count to 12 and both limits to 1200 fen, so twelve records of 100 fen fit.
        k.approval[0].maxCount = Records;
        k.approval[0].offlineLimit = k.approval[0].totalLimit = 100 * Records;
    });
    ASSERT_TRUE(Ready());
    for (int n = 1; n <= Records; ++n) {
        char number[9];
        // Numbers 00000001 to 00000012; all but the last are marked uploaded.
        std::snprintf(number, sizeof number, "%08d", n);
        const std::string serial = key.nextRecordSerial();
        ASSERT_FALSE(key.lxkp(BigRecord(serial, number)).empty());
        if (n < Records)
            ASSERT_TRUE(key.setFpscBj(serial));
    }
    // The file was written anew without the records uploaded by then, the first among them.
    const KeyFileContents held = Stored();
    // Twelve signatures alone come to 96000 bytes, so a file under half of that shows the uploaded
    // records were dropped when the file was written anew.
    EXPECT_LT(LoadKeyFileBytes(path).size(), 8000u * Records / 2);
    EXPECT_NE(held.offline.front().serial, "900000010000001");
    EXPECT_FALSE(held.offline.back().uploaded);
    ASSERT_TRUE(key.getWscLSH());
    EXPECT_EQ(key.RecordSerials(), std::vector<std::string>{held.offline.back().serial});
    // The first record's text is gone with it.
    EXPECT_TRUE(key.getWscKp("900000010000001").empty());

    ASSERT_TRUE(key.clearAllFp());
    ASSERT_EQ(key.getRandom().size(), 32u);
    ASSERT_TRUE(key.fpfs(SealedFor(key.formatStr(WriteStockInput({"0000011", GeneralCode, 1, 100}), "0"))));
    DataSet rows;
    ASSERT_TRUE(key.getJCXX(rows));
    ASSERT_EQ(rows.RowCount(), 1u);
    // Loading 1-100 again leaves out 1-12, all issued whether uploaded or not: 13-100.
    EXPECT_EQ(rows.Text(0, "QSHM") + "-" + rows.Text(0, "ZZHM"), "00000013-00000100");
}

// ---- texts read from the key -----------------------------------------------------------------

TEST_F(TaxKeyTest, TaxpayerInfoFillsTheLoginRecordWithoutTheLineBreaksOfTheText)
{
    // The name is stored with a line break and a trailing space; getNsr drops both.
    Change([](KeyFileContents& k) { k.taxpayer.NSR_MC = "澜州市安澜\r\n建筑工程有限公司 "; });
    ASSERT_TRUE(Ready());
    ASSERT_TRUE(key.getNsr());
    EXPECT_EQ(login.NSRLSH, "420100000000002");
    EXPECT_EQ(login.NSRSBH, "420102757000002");
    EXPECT_EQ(login.NSR_MC, "澜州市安澜建筑工程有限公司");
    EXPECT_EQ(login.SWJG_DM, "24201020000");
    EXPECT_EQ(login.SWJG_MC, "澜州市地方税务局东湖分局");
    EXPECT_EQ(login.FYHH, "00000003");
    EXPECT_TRUE(login.OfflineQualified);
}

TEST_F(TaxKeyTest, KeyTimeInEveryWidth)
{
    clock.now = {2008, 12, 31, 23, 59, 58};
    ASSERT_TRUE(Ready());
    // The width picks the form: 8 gives a dashed date, 0 the plain date, 10 the date and the hour.
    EXPECT_EQ(key.getUkeyTime(8), "2008-12-31");
    EXPECT_EQ(key.getUkeyTime(0), "20081231");
    EXPECT_EQ(key.getUkeyTime(10), "2008123123");
    const std::string full = key.getUkeyTime(14);
    EXPECT_EQ(full.substr(0, 14), "20081231235958");
    // Width 14 returns 17 characters, of which the first 14 are the time down to seconds; the rest
    // is not checked.
    EXPECT_EQ(full.size(), 17u);
    // The key's own clock runs ahead of the system's by its offset.
    Change([](KeyFileContents& k) { k.clockOffsetDays = 1; });
    // One day of offset carries 2008-12-31 into 2009-01-01.
    EXPECT_EQ(key.getUkeyTime(8), "2009-01-01");
}

TEST_F(TaxKeyTest, ApprovalAndStockRows)
{
    ASSERT_TRUE(Ready());
    DataSet approval;
    ASSERT_TRUE(key.getNsrHdxx(approval));
    ASSERT_EQ(approval.RowCount(), 1u);
    EXPECT_EQ(approval.Text(0, "FPZL_DM"), "0000011");
    EXPECT_EQ(approval.Text(0, "XKZS"), "3");
    // 100000 fen reads as 1000.00, and the other limits convert the same way.
    EXPECT_EQ(approval.Text(0, "DZZDJE"), "1000.00");
    EXPECT_EQ(approval.Text(0, "XKJE_LX"), "2000.00");
    EXPECT_EQ(approval.Text(0, "XKJE_ALL"), "5000.00");

    DataSet stock;
    ASSERT_TRUE(key.getJCXX(stock));
    ASSERT_EQ(stock.RowCount(), 1u);
    // SL is the count of numbers in the range 1-100.
    EXPECT_EQ(stock.Text(0, "SL"), "100");
    EXPECT_EQ(stock.Text(0, "QSHM"), "00000001");
    EXPECT_EQ(stock.Text(0, "ZZHM"), "00000100");
    EXPECT_EQ(stock.Text(0, "FP_MC"), "澜州省地方税务局通用网络发票");
    EXPECT_EQ(stock.Text(0, "FP_DM"), GeneralCode);

    ASSERT_TRUE(key.clearAllFp());
    // After clearAllFp, getJCXX fails with 8013 and leaves the data set empty.
    EXPECT_FALSE(key.getJCXX(stock));
    EXPECT_EQ(stock.RowCount(), 0u);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"system:ukey中没有结存信息！"});
    EXPECT_EQ(Logged("ukeyunit", "getJCXX"), "8013:ukey中没有结存信息！");
}

TEST_F(TaxKeyTest, IndustriesAreMarkedUnderTheirOwnIndustry)
{
    LocalStore store;
    store.Create(home.File("industries.db"));
    // Industry codes with a chosen mark, and detail codes under each industry with a valid mark.
    // 01 exists under both 4 and 6.
    store.ExecScript("CREATE TABLE 行业代码表 (行业代码 TEXT, 选用标记 TEXT DEFAULT '0');"
                     "CREATE TABLE 行业明细表 (行业标记 TEXT, 行业代码 TEXT, 有效标记 TEXT DEFAULT '0');"
                     "INSERT INTO 行业代码表 (行业代码) VALUES ('4'), ('5'), ('6');"
                     "INSERT INTO 行业明细表 (行业标记, 行业代码) VALUES ('4','01'), ('4','02'), ('4','03'),"
                     " ('5','03'), ('5','04'), ('6','01');");
    ASSERT_TRUE(Ready());
    // Lists the chosen industries, then the valid details as "industry/detail". It then resets
    // every mark to '0', so the next check starts clean.
    auto marked = [&store] {
        std::vector<std::string> marks;
        for (const StoreRow& r : store.Query("SELECT 行业代码 FROM 行业代码表 WHERE 选用标记='1' ORDER BY 1"))
            marks.push_back(r.Text("行业代码"));
        for (const StoreRow& r : store.Query("SELECT 行业标记 || '/' || 行业代码 AS d FROM 行业明细表 WHERE 有效标记='1'"
                                             " ORDER BY 1"))
            marks.push_back(r.Text("d"));
        store.Exec("UPDATE 行业代码表 SET 选用标记='0'");
        store.Exec("UPDATE 行业明细表 SET 有效标记='0'");
        return marks;
    };
    ASSERT_TRUE(key.getHYXX(store));  // item "1" is 4A01B02C5A03
    // Industries 4 and 5 are marked, with 01 and 02 under 4 and 03 under 5. 6/01 stays unmarked,
    // so a detail is marked only under the industry it came with.
    EXPECT_EQ(marked(), (std::vector<std::string>{"4", "5", "4/01", "4/02", "5/03"}));

    // Every record that can be read is marked: an empty record, an empty detail code or a record
    // without a code costs only itself.
    const std::pair<const char*, std::vector<std::string>> lists[] = {
        {"  ", {}},
        {"4A01C5", {"4", "5", "4/01"}},
        {"C4A01BB02CC5A03", {"4", "5", "4/01", "4/02", "5/03"}},
        {"A01C4A02B", {"4", "4/02"}},
        {"6A01CXA04C5AB04", {"5", "6", "5/04", "6/01"}},
    };
    // X is no industry in the table, so its detail 04 is skipped, while 5 and 6 around it are
    // kept.
    for (const auto& [item, expected] : lists) {
        Change([&](KeyFileContents& k) { k.items["1"] = item; });
        EXPECT_TRUE(key.getHYXX(store)) << item;
        EXPECT_EQ(marked(), expected) << item;
    }
    // No exception entry was written across all the lists.
    EXPECT_FALSE(Logged("ukeyUnit", "从ukey中读取行业信息失败异常，："));
}

TEST_F(TaxKeyTest, TheKeyFileIsWrittenThroughNothingPlantedBesideIt)
{
    // A symlink or a file is planted at ukey.key.tmp; the write must succeed without following the
    // link or reusing the planted file.
    const std::string temporary = path + ".tmp";
    const std::string victim = home.File("victim");
    std::ofstream(victim) << "victim";
    const struct {
        const char* name;
        std::function<void()> plant;
        std::function<void()> untouched;
    } plants[] = {{"symlink", [&] { std::filesystem::create_symlink(victim, temporary); },
                   [&] { EXPECT_TRUE(std::filesystem::is_symlink(temporary)); }},
                  {"file", [&] { std::ofstream(temporary) << "planted"; },
                   [&] { EXPECT_EQ(test::ReadFileBytes(temporary), "planted"); }}};
    for (const auto& p : plants) {
        SCOPED_TRACE(p.name);
        std::filesystem::remove(temporary);
        p.plant();
        ASSERT_TRUE(Ready());
        ASSERT_TRUE(key.setValue("2", p.name));
        EXPECT_EQ(Stored().items.at("2"), p.name);
        // The key file is a regular file after the write, not a link.
        EXPECT_FALSE(std::filesystem::is_symlink(path));
        EXPECT_EQ(test::ReadFileBytes(victim), "victim");
        p.untouched();
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // No temporary of the write is left beside the key.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(home.Dir()))
            if (entry.path().filename().string().rfind("ukey.key", 0) == 0)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        // Only the key and the planted name remain, so the write left no temporary file of its
        // own.
        EXPECT_EQ(names, (std::vector<std::string>{"ukey.key", "ukey.key.tmp"}));
    }
}

// ---- record serials and offline issuing ----------------------------------------------------------

TEST_F(TaxKeyTest, RecordSerialAdvancesAfterAnOfflineIssue)
{
    struct Case {
        const char* stored;  // item "5"; "" when absent
        const char* next;
        const char* after;   // item "5" after a successful lxkp; "" when absent
    };
    // An absent item "5" starts at 900000010000000 and is still absent after the issue. A stored
    // value is used as is and then advanced by one: 123456789012099 to 123456789012100, and
    // 999999999999999 wraps to fifteen zeros.
    const std::vector<Case> cases{{"", "900000010000000", ""},
                                  {"123456789012099", "123456789012099", "123456789012100"},
                                  {"999999999999999", "999999999999999", "000000000000000"}};
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Change([&](KeyFileContents& k) {
            k.items.erase("5");
            if (*c.stored)
                k.items["5"] = c.stored;
            // offlineCount is reset, so the three issues never reach the approved count of 3.
            k.approval[0].offlineCount = 0;
        });
        ASSERT_TRUE(Ready());
        const std::string serial = key.nextRecordSerial();
        EXPECT_EQ(serial, c.next);
        // Each case issues a new number, 00000001 to 00000003, since an issued number leaves the
        // stock.
        const std::string codes = key.lxkp(Record(serial, "0000000" + std::to_string(number), "100"));
        ++number;
        // IssueFlag is "1" after a successful issue, and LastKeyCodes holds the same codes lxkp
        // returned.
        EXPECT_EQ(key.IssueFlag(), "1");
        EXPECT_EQ(codes, key.LastKeyCodes());
        const auto items = Stored().items;
        EXPECT_EQ(items.count("5") ? items.at("5") : std::string(), c.after);
    }
}

TEST_F(TaxKeyTest, OfflineIssueIsCheckedAgainstTheKey)
{
    struct Case {
        const char* name;
        std::function<void(KeyFileContents&)> setUp;
        std::string number, fen, kind;
        int code;
        const char* shown;
    };
    // Adds an unuploaded entry dated as given. 20261112 is still allowed and 20261111, one day
    // earlier, is refused, so the period ends between them.
    auto pendingSince = [](const char* date) {
        return [date](KeyFileContents& k) { k.offline.push_back({"old", false, date, "x"}); };
    };
    // Against the sample approval, 100000 fen equals the maximum and passes; 100001 is over it.
    // 150000 + 50001 passes the 200000 offline limit by one fen, and 450000 + 50001 the 500000
    // total. A count of 3 reaches the approved count. 101 lies outside 1-100, and kind 0002011 has
    // no approval.
    const std::vector<Case> cases{
        {"issued", [](KeyFileContents&) {}, "00000007", "100000", "0000011", 1, ""},
        {"pending longer than the offline period", pendingSince("20261111"), "00000007", "100", "0000011", 8030,
         "system:超过离线开票期限，不能进行离线开票！"},
        {"pending exactly the offline period", pendingSince("20261112"), "00000007", "100", "0000011", 1, ""},
        {"approval no longer valid", [](KeyFileContents& k) { k.approval[0].since = "20251211"; }, "00000007", "100",
         "0000011", 8015, "system:超过离线开票期限，不能进行离线开票！"},
        {"above the single maximum", [](KeyFileContents&) {}, "00000007", "100001", "0000011", 8028,
         "system:离线开票失败：金额超限！"},
        {"offline limit used up", [](KeyFileContents& k) { k.approval[0].offlineIssued = 150000; }, "00000007",
         "50001", "0000011", 8019, "system:离线开票失败：金额不足！"},
        {"total limit used up online", [](KeyFileContents& k) { k.approval[0].onlineIssued = 450000; }, "00000007",
         "50001", "0000011", 8019, "system:离线开票失败：金额不足！"},
        {"as many invoices as approved", [](KeyFileContents& k) { k.approval[0].offlineCount = 3; }, "00000007", "100",
         "0000011", 8031, "system:离线开票失败：超出限开张数！"},
        {"number not in the key", [](KeyFileContents&) {}, "00000101", "100", "0000011", 8027,
         "system:离线开票失败：ukey中无此发票！"},
        {"kind not approved", [](KeyFileContents&) {}, "00000007", "100", "0002011", 8026,
         "system:离线开票失败：对应离线核定信息不存在！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(SampleKey());
        // Change runs after Write, so every case starts from the sample key plus its one change.
        Change(c.setUp);
        ASSERT_TRUE(Ready());
        std::filesystem::remove(log.FilePath());
        const std::string codes = key.lxkp(Record("900000010000009", c.number, c.fen, c.kind));
        const bool issued = c.code == 1;
        EXPECT_EQ(key.IssueFlag(), issued ? "1" : "0");
        EXPECT_EQ(prompter.messages, issued ? std::vector<std::string>{} : std::vector<std::string>{c.shown});
        const KeyFileContents after = Stored();
        if (issued) {
            // The codes join FWM, CXM, the JD code and the number with "~~", ending in "@@".
            EXPECT_EQ(codes, "FWM" + c.number + "~~CXM~~242612600011~~" + c.number + "@@");
            EXPECT_EQ(after.offline.back().serial, "900000010000009");
            EXPECT_EQ(after.stock.size(), 2u);  // 1-6 and 8-100
            // Item "5" advances from 900000010000001 only on success.
            EXPECT_EQ(after.items.at("5"), "900000010000002");
        } else {
            EXPECT_EQ(codes, "");
            // 8015 and 8030 log the period text; every other refusal logs the general failure
            // text.
            const char* logged = c.code == 8015 || c.code == 8030 ? ":超过离线开票期限，不能进行离线开票！" : ":离线开票失败！";
            EXPECT_EQ(Logged("ukeyunit", "lxkp"), std::to_string(c.code) + logged);
            // A refused issue leaves the stock whole and the serial where it was.
            EXPECT_EQ(after.stock.size(), 1u);
            EXPECT_EQ(after.items.at("5"), "900000010000001");
        }
    }
}

TEST_F(TaxKeyTest, PendingRecordsUntilTheyAreMarkedUploaded)
{
    ASSERT_TRUE(Ready());
    // Set beforehand, so the test sees haveOffWscKp clear it.
    login.OfflinePending = true;
    EXPECT_TRUE(key.haveOffWscKp());  // 8013: nothing to upload is no failure
    EXPECT_FALSE(login.OfflinePending);
    EXPECT_TRUE(prompter.messages.empty());

    const std::string record = Record("900000010000001", "00000001", "100");
    ASSERT_FALSE(key.lxkp(record).empty());
    EXPECT_TRUE(key.haveOffWscKp());
    EXPECT_TRUE(login.OfflinePending);
    ASSERT_TRUE(key.getWscLSH());
    EXPECT_EQ(key.RecordSerials(), std::vector<std::string>{"900000010000001"});
    // getWscKp returns the record text exactly as lxkp took it.
    EXPECT_EQ(key.getWscKp("900000010000001"), record);
    EXPECT_EQ(ReadKeyInvoiceRecord(key.getWscKp("900000010000001")).lines[0][2], "饮食业-餐费");

    ASSERT_TRUE(key.setFpscBj("900000010000001"));
    // Once the record is marked, the check still succeeds but clears OfflinePending.
    EXPECT_TRUE(key.haveOffWscKp());
    EXPECT_FALSE(login.OfflinePending);
}

TEST_F(TaxKeyTest, OnlineRecordsCountAgainstTheTotalOnlyWhileActivated)
{
    ASSERT_TRUE(Ready());
    // The text gives kind, invoice code, number, amount in fen and date, ahead of a final field.
    // 45000 fen is 450.00.
    ASSERT_TRUE(key.zxkp("0000011~~242012600011~~00000003~~45000~~20261212~~1@@"));
    // The same record given again (its writer ended before it noted it taken) counts once.
    ASSERT_TRUE(key.zxkp("0000011~~242012600011~~00000003~~45000~~20261212~~1@@"));
    ASSERT_FALSE(key.lxkp(Record("900000010000001", "00000001", "2000")).empty());
    // With "1" getLXKKJE gives the offline total, 2000 fen as 20.00. With "2" it gives the online
    // total, where 45000 counts once.
    EXPECT_EQ(key.getLXKKJE("0000011", "1"), "20.00");   // issued offline
    EXPECT_EQ(key.getLXKKJE("0000011", "2"), "450.00");  // counted against the total only
    const KeyOnlineEntry entry = Stored().online.at(0);
    EXPECT_EQ(entry.code + "/" + entry.number + "/" + std::to_string(entry.fen), "242012600011/00000003/45000");

    // Changing item "6" from "1" to "0" makes zxkp refuse the next record and store nothing.
    ASSERT_TRUE(key.setValue("6", "0"));
    EXPECT_FALSE(key.zxkp("0000011~~242012600011~~00000004~~100~~20261212~~1@@"));
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"system:在线开票保存ukey失败：不满足使用条件！"});
    EXPECT_EQ(Stored().online.size(), 1u);
}

// ---- writes only from the bureau -------------------------------------------------------------------

TEST_F(TaxKeyTest, ApprovalAndStockOnlyFromTextSealedForThisKeyAndItsLastRandom)
{
    ASSERT_TRUE(Ready());
    // formatStr puts an input in the form the bureau seals, "1:" for approval and "0:" for stock.
    const std::string approval =
        key.formatStr(WriteApprovalInput({{"0002011", 20, 300000, 1000000, 4000000}}), "1");
    const std::string stock = key.formatStr(WriteStockInput({"0002011", "242012620011", 3026, 3050}), "0");
    ASSERT_EQ(approval, "1:0002011~~20~~300000~~1000000~~4000000@@P0");  // nothing waits for its upload
    // The range 3026-3050 is written padded to eight digits.
    ASSERT_EQ(stock, "0:0002011~~242012620011~~00003026~~00003050~~1@@");

    struct Case {
        const char* name;
        std::function<std::string()> sealed;  // called after a fresh random, unless noted
        bool freshRandom;
        bool approvalWrite;  // setHdxx, else fpfs
        int code;
    };
    // Keeps the text sealed in the approval case, so the next two cases can send it again.
    std::string replayed;
    // Order matters. Stock fails before its kind is approved and passes after. A replay without a
    // new random gives 8022, and after one 8023, like a foreign seal. Stock sent as approval, and
    // the same range twice, give 8024.
    const std::vector<Case> cases{
        {"stock of a kind not yet approved", [&] { return SealedFor(stock); }, true, false, 8026},
        {"sealed for another key", [&] { return SealedFor(approval, Secret('o'), "90000002"); }, true, true, 8023},
        {"another key's identifier", [&] { return SealedFor(approval, Secret('k'), "90000002"); }, true, true, 8023},
        {"approval",
         [&] {
             replayed = SealedFor(approval);
             return replayed;
         },
         true, true, 1},
        {"the same text again", [&] { return replayed; }, false, true, 8022},
        {"the same text after a new random", [&] { return replayed; }, true, true, 8023},
        {"stock sent as approval", [&] { return SealedFor(stock); }, true, true, 8024},
        {"stock", [&] { return SealedFor(stock); }, true, false, 1},
        {"the same range again", [&] { return SealedFor(stock); }, true, false, 8024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // getRandom runs before c.sealed(), because SealedFor reads the random stored in the file.
        if (c.freshRandom)
            ASSERT_EQ(key.getRandom().size(), 32u);
        prompter.messages.clear();
        std::filesystem::remove(log.FilePath());
        const std::string sealed = c.sealed();
        const bool written = c.approvalWrite ? key.setHdxx(sealed) : key.fpfs(sealed);
        EXPECT_EQ(written, c.code == 1);
        if (c.code != 1) {
            EXPECT_EQ(prompter.messages.size(), 1u);
            EXPECT_EQ(Logged("ukeyunit", c.approvalWrite ? "setHdxx" : "fpfs"),
                      std::to_string(c.code) + (c.approvalWrite ? ":往ukey写中纳税人核定信息失败！" : ":往ukey中写结存失败！"));
        }
        EXPECT_EQ(Stored().random, "");  // a random serves one write
    }
    DataSet rows;
    ASSERT_TRUE(key.getNsrHdxx(rows));
    ASSERT_EQ(rows.RowCount(), 2u);
    // 300000, 1000000 and 4000000 fen read back as 3000.00, 10000.00 and 40000.00.
    EXPECT_EQ(rows.Text(1, "FPZL_DM") + " " + rows.Text(1, "XKZS") + " " + rows.Text(1, "DZZDJE") + " " +
                  rows.Text(1, "XKJE_LX") + " " + rows.Text(1, "XKJE_ALL"),
              "0002011 20 3000.00 10000.00 40000.00");
    ASSERT_TRUE(key.getJCXX(rows));
    EXPECT_EQ(rows.RowCount(), 2u);
    // 3026 to 3050 is 25 numbers.
    EXPECT_EQ(rows.Text(1, "SL"), "25");
}

// A new approval starts the key's counts afresh: never while the old one counted records that
// the bureau has not seen.
TEST_F(TaxKeyTest, ANewApprovalWaitsForTheRecordsNotYetUploaded)
{
    ASSERT_TRUE(Ready());
    ASSERT_FALSE(key.lxkp(Record("900000010000001", "00000001", "100")).empty());
    const std::string input = WriteApprovalInput({{"0000011", 20, 300000, 1000000, 4000000}});
    const std::string pending = key.formatStr(input, "1");
    // P1 shows that one record waits for upload; sealed as it is, setHdxx refuses it with 8016.
    EXPECT_EQ(pending, "1:0000011~~20~~300000~~1000000~~4000000@@P1");
    ASSERT_EQ(key.getRandom().size(), 32u);
    EXPECT_FALSE(key.setHdxx(SealedFor(pending)));
    EXPECT_EQ(Logged("ukeyunit", "setHdxx"), "8016:往ukey写中纳税人核定信息失败！");

    // After the record is marked uploaded, the same input formats to P0 and the approval is
    // accepted.
    ASSERT_TRUE(key.setFpscBj("900000010000001"));
    const std::string uploaded = key.formatStr(input, "1");
    ASSERT_EQ(uploaded, "1:0000011~~20~~300000~~1000000~~4000000@@P0");
    ASSERT_EQ(key.getRandom().size(), 32u);
    EXPECT_TRUE(key.setHdxx(SealedFor(uploaded)));
}

TEST_F(TaxKeyTest, ARangeLoadedAgainLeavesOutWhatTheKeyIssued)
{
    ASSERT_TRUE(Ready());
    // Issues number 50, then clears the stock and loads 1-100 again.
    ASSERT_FALSE(key.lxkp(Record("900000010000001", "00000050", "100")).empty());
    ASSERT_TRUE(key.clearAllFp());
    ASSERT_EQ(key.getRandom().size(), 32u);
    const std::string stock = key.formatStr(WriteStockInput({"0000011", GeneralCode, 1, 100}), "0");
    ASSERT_TRUE(key.fpfs(SealedFor(stock)));
    DataSet rows;
    ASSERT_TRUE(key.getJCXX(rows));
    ASSERT_EQ(rows.RowCount(), 2u);
    // Number 50 is left out, splitting the range into 1-49 and 51-100.
    EXPECT_EQ(rows.Text(0, "ZZHM") + " " + rows.Text(1, "QSHM"), "00000049 00000051");
}

TEST_F(TaxKeyTest, PasswordChangeNeedsTheOldPassword)
{
    ASSERT_TRUE(Ready());
    // A wrong old password refuses the change, logged as 8011.
    EXPECT_FALSE(key.setPassword("000000", "abc123"));
    EXPECT_EQ(Logged("ukeyunit", "setPassword"), "8011:修改ukey密码失败！");
    ASSERT_TRUE(key.setPassword(Password, "abc123"));
    login.Password = "abc123";
    EXPECT_TRUE(key.ensureReady());
    // The stored hash does not hold the new password as plain text.
    EXPECT_EQ(Stored().passwordHash.find("abc123"), std::string::npos);
}

} // namespace
} // namespace kvnt
