/*
 * Drives the bureau's console over HTTP the way the client does: queries are GBK-encoded in the
 * client's parameter order, and replies are decoded from GBK. A reply starting with ■ is a refusal
 * or, for update checks, "nothing newer". Most tests share one bureau process, started once per
 * suite with the demo seed, a fixed date and one extra certificate, and they only read from it.
 * The password and publish tests change the state, so each starts a bureau of its own. The checks
 * cover login layouts, malformed requests, certificate matching, stock, limit and picture packets,
 * and update offers and downloads.
 */
#include "BureauState.h"
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/DataSet.h"
#include "foundation/Helpers.h"
#include "foundation/ProgramDir.h"
#include "foundation/TextCodec.h"
#include "maintenance/PackageSignature.h"
#include "server/DataPacket.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <set>
#include <tuple>

namespace kvnt::test {
namespace {

constexpr const char* Single = "420100000000001";
constexpr const char* Group = "420100000000002";
// Sent unchanged as caissuer by Full and in the extra registration; it is used only as an opaque
// value.
constexpr const char* Issuer = "CCNSTAVENLDELKAOTaveniDigitalCertificateAuthorityCenterCOLTDCNTVCA";
// The bureau is started on this date and every request sends it as sysDate; it comes back inside
// the login reply at 667.
constexpr const char* TestDate = "2026-12-12";
// Registered on the command line for sub-user 00000002 only.
constexpr const char* ExtraSerial = "55AA01";
// Kind codes in the order the packets list them: 794 and 818 compare by index, so the order
// matters as well as the contents.
const std::vector<std::string> Kinds{"0000011", "0002011", "0009011", "0003011", "0003012"};

// type is the usertype sent: "0" for a single user, "1" for a sub-user, "4" for a tax officer; fyh
// is the sub-user number.
struct User {
    std::string type, id, fyh, taxId;
};
const User SingleUser{"0", Single, "00000001", "35010012345678X"};
User SubUser(const std::string& fyh)
{
    return {"1", Group, fyh, "420102757000002"};
}

// The parameters in the order the client sends them.
QueryParams Plain(const User& u, const std::string& command, const std::string& password = "123456")
{
    // Plain carries no certificate fields, so it is the form of login that needs no registered
    // certificate.
    return {{"usertype", u.type}, {"userid", u.id}, {"strFYH", u.fyh}, {"password", password},
            {"command", command}, {"sysDate", TestDate}};
}

// Full adds an empty safeid and the certificate's issuer, tax number and serial; the default
// serial is admitted for the single user (see the first case at 736).
QueryParams Full(const User& u, const std::string& command, const std::string& serial = "1A2B3C01",
                 const std::string& password = "123456")
{
    return {{"usertype", u.type}, {"userid", u.id},     {"strFYH", u.fyh},       {"password", password},
            {"safeid", ""},       {"command", command}, {"sysDate", TestDate},   {"caissuer", Issuer},
            {"cataxid", u.taxId}, {"cacertsn", serial}};
}

// Appends even when the name is already present, which is how the repeated-parameter case at 721
// is built.
QueryParams With(QueryParams params, const std::string& name, const std::string& value)
{
    params.emplace_back(name, value);
    return params;
}

class BureauTest : public ::testing::Test {
protected:
    // One process serves the whole suite, so no TEST_F here may change the state that later tests
    // read.
    static void SetUpTestSuite()
    {
        home_ = std::make_unique<TempHome>();
        // --register-cert takes group:sub-user:issuer:tax number:serial; ExtraSerial is registered
        // for sub-user 00000002 alone.
        bureau_ = std::make_unique<BureauProcess>(
            home_->File("bureau"),
            std::vector<std::string>{"--seed", "demo", "--date", TestDate, "--register-cert",
                                     std::string(Group) + ":00000002:" + Issuer + ":420102757000002:" + ExtraSerial});
    }
    static void TearDownTestSuite()
    {
        // The process is stopped before its temporary home is removed.
        bureau_.reset();
        home_.reset();
    }

    static std::string Get(const QueryParams& params) { return GetRaw(GbkQuery(params)); }
    // Takes an already built query so tests can send hand-made, malformed encodings that GbkQuery
    // would never produce.
    static std::string GetRaw(const std::string& query)
    {
        return GbkToUtf8(HttpGet(bureau_->ConsoleUrl() + "?" + query).body);
    }
    // Packets come back as the GBK bytes the client parses.
    static HttpReply Post(const QueryParams& params)
    {
        // Everything goes in the URL with an empty POST body; the reply is left as raw GBK bytes.
        return HttpPost(bureau_->ConsoleUrl() + "?" + GbkQuery(params), "");
    }
    // The content type and parse are EXPECTs, not ASSERTs, so a failure still returns an empty
    // table; callers ASSERT on row counts before indexing rows.
    static DataSet PacketTable(const QueryParams& params)
    {
        const HttpReply reply = Post(params);
        EXPECT_EQ(reply.contentType, "text/xml; charset=GBK");
        DataSet table;
        EXPECT_TRUE(ReadOneTablePacket(reply.body, table)) << GbkToUtf8(reply.body);
        return table;
    }

    static std::unique_ptr<TempHome> home_;
    static std::unique_ptr<BureauProcess> bureau_;
};
std::unique_ptr<TempHome> BureauTest::home_;
std::unique_ptr<BureauProcess> BureauTest::bureau_;

TEST_F(BureauTest, DemoTaxpayersLogInWithTheFieldsOfTheirKind)
{
    // The office code, office name and TestDate, shared by every taxpayer's login reply.
    const std::string office = "24201020000@澜州市地方税务局东湖分局@2026-12-12@";
    struct Case {
        User user;
        std::string reply;
    } cases[] = {
        {SingleUser, "420100000000001@澜州市示范餐饮有限公司@00000001@无@" + office + "35010012345678X@swry01@0"},
        {SubUser("00000001"),
         "420100000000002@澜州市安澜建筑工程有限公司@00000001@无@" + office + "420102757000002@1@swry01@0@0"},
        {SubUser("00000002"),
         "420100000000002@澜州市安澜建筑工程有限公司@00000002@无@" + office + "420102757000002@0@swry01@0@0"},
        {SubUser("00000003"),
         "420100000000002@澜州市安澜建筑工程有限公司@00000003@无@" + office + "420102757000002@0@swry01@1@1"},
    };
    for (const Case& c : cases) {
        const std::string reply = Get(Plain(c.user, "loadinfo"));
        EXPECT_EQ(reply, c.reply);
        // Single users get ten fields; sub-users get twelve, with two extra flags after the tax
        // number that differ between sub-users.
        EXPECT_EQ(SplitText(reply, '@').size(), c.user.type == "0" ? 10u : 12u) << reply;
    }
}

TEST_F(BureauTest, TaxOfficerLogsInWithNameAndOffice)
{
    // An officer's reply is a name with the office in parentheses, not an '@' record.
    EXPECT_EQ(Get(Plain({"4", "swry01", "", ""}, "loadinfo")), "张明（澜州市地方税务局东湖分局）");
}

TEST_F(BureauTest, BadRequestsAreRefused)
{
    const User officer{"4", "swry01", "", ""};
    struct Case {
        const char* what;
        std::string query;
        std::string reply;
    } cases[] = {
        {"wrong password", GbkQuery(Plain(SingleUser, "loadinfo", "654321")), "■密码错误！"},
        {"wrong sub-user password", GbkQuery(Plain(SubUser("00000002"), "loadinfo", "12345")), "■密码错误！"},
        {"wrong officer password", GbkQuery(Plain(officer, "loadinfo", "1234567")), "■密码错误！"},
        {"unknown taxpayer", GbkQuery(Plain({"0", "420100000000099", "00000001", ""}, "loadinfo")), "■用户不存在！"},
        {"unknown sub-user", GbkQuery(Plain(SubUser("00000009"), "loadinfo")), "■分用户不存在！"},
        {"unknown officer", GbkQuery(Plain({"4", "swry99", "", ""}, "loadinfo")), "■用户不存在！"},
        {"single login of a taxpayer with sub-users", GbkQuery(Plain({"0", Group, "00000001", ""}, "loadinfo")),
         "■该纳税人使用分用户，请以分用户登录！"},
        {"sub-user login of a single user", GbkQuery(Plain({"1", Single, "00000001", ""}, "loadinfo")),
         "■该纳税人没有分用户，请以单用户登录！"},
        {"no password, no command", GbkQuery({{"usertype", "0"}, {"userid", Single}, {"strFYH", "00000001"}}),
         "■请求缺少参数：password、command！"},
        {"empty usertype", GbkQuery(Plain({"", Single, "00000001", ""}, "loadinfo")), "■请求缺少参数：usertype！"},
        {"sub-user without number", GbkQuery(Plain(SubUser(""), "loadinfo")), "■请求缺少参数：strFYH！"},
        {"unknown usertype", GbkQuery(Plain({"7", Single, "00000001", ""}, "loadinfo")), "■用户类型不正确！"},
        {"unknown command", GbkQuery(Plain(SingleUser, "nosuch")), "■未知的系统指令：nosuch！"},
        {"officer asks for stock", GbkQuery(Plain(officer, "getfpspinfo")), "■税务人员不能使用该功能！"},
        {"broken escape", "usertype=0&userid=42010000000000%G1&password=1&command=loadinfo",
         "■请求格式错误：参数编码不正确！"},
        {"value that is not GBK", "usertype=0&userid=%FF%FF&password=1&command=loadinfo",
         "■请求格式错误：参数不是GBK文字！"},
        {"repeated parameter", GbkQuery(With(Plain(SingleUser, "loadinfo"), "password", "654321")),
         "■请求格式错误：参数password重复！"},
        {"update check without versions", GbkQuery(Plain(SingleUser, "updateversion")), "■缺少参数Version！"},
    };
    // GetRaw sends each query as built: "%G1" is not a valid escape, and "%FF%FF" decodes to bytes
    // that are not GBK text.
    for (const Case& c : cases)
        EXPECT_EQ(GetRaw(c.query), c.reply) << c.what;
}

TEST_F(BureauTest, FullRequestsMustNameTheRegisteredCertificate)
{
    struct Case {
        const char* what;
        QueryParams params;
        bool admitted;
    } cases[] = {
        {"registered certificate", Full(SingleUser, "loadinfo"), true},
        {"wrong serial", Full(SingleUser, "loadinfo", "1A2B3C02"), false},
        {"wrong tax number", Full({"0", Single, "00000001", "350100999999999"}, "loadinfo"), false},
        {"no certificate data", With(Plain(SingleUser, "loadinfo"), "safeid", ""), false},
        {"certificate of this sub-user", Full(SubUser("00000002"), "loadinfo", ExtraSerial), true},
        {"certificate of another sub-user", Full(SubUser("00000003"), "loadinfo", ExtraSerial), false},
    };
    for (const Case& c : cases) {
        const std::string reply = Get(c.params);
        // Admission is judged only by whether the reply begins with ■; "no certificate data" sends
        // an empty safeid without issuer, tax number or serial.
        EXPECT_EQ(reply.rfind("■", 0) != 0, c.admitted) << c.what << ": " << reply;
    }
}

TEST_F(BureauTest, ConnectionTestAnswers)
{
    // Only the status and a non-empty body are checked; the content of the answer is not.
    const HttpReply reply = HttpGet(bureau_->ConsoleUrl() + "?NetTest=NetTest");
    EXPECT_EQ(reply.status, 200);
    EXPECT_FALSE(reply.body.empty());
}

TEST_F(BureauTest, BulletinPageIsGbkHtml)
{
    const HttpReply reply = HttpGet(bureau_->BaseUrl() + "/ReportMsg.htm");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/html; charset=GBK");
    // The page's Chinese text must arrive as GBK bytes, which do not pass as UTF-8.
    EXPECT_FALSE(IsValidUtf8(reply.body));
    const std::string page = GbkToUtf8(reply.body);
    EXPECT_NE(page.find("charset=GBK"), std::string::npos);
    EXPECT_NE(page.find("关于网络发票系统演示环境的通知"), std::string::npos) << page;
}

TEST_F(BureauTest, StockPacketHoldsTheRangesOfTheUser)
{
    struct Case {
        User user;
        long firstNumber;
    } cases[] = {{SingleUser, 1}, {SubUser("00000001"), 1001}, {SubUser("00000003"), 3001}};
    // First numbers follow the demo stock: the single user starts at 1, and sub-user N of the
    // group starts at N*1000+1.
    for (const Case& c : cases) {
        const DataSet stock = PacketTable(Plain(c.user, "getfpspinfo"));
        std::set<std::string> kinds;
        for (std::size_t row = 0; row < stock.RowCount(); ++row) {
            kinds.insert(stock.Text(row, "FPZL_DM"));
            EXPECT_EQ(stock.Text(row, "FP_DM").size(), 12u);
            EXPECT_FALSE(stock.Text(row, "FP_MC").empty());
            // SL is the count of the range, inclusive at both ends: QSHM 1 and ZZHM 50 give 50.
            EXPECT_EQ(stock.Number(row, "SL"), stock.Number(row, "ZZHM") - stock.Number(row, "QSHM") + 1);
        }
        EXPECT_EQ(kinds, std::set<std::string>(Kinds.begin(), Kinds.end())) << c.user.fyh;
        ASSERT_GT(stock.RowCount(), 0u);
        // The first row must start at the user's own first number, so no other user's range comes
        // first.
        EXPECT_EQ(stock.Number(0, "QSHM"), c.firstNumber) << c.user.fyh;
    }
}

TEST_F(BureauTest, LimitsPacketCarriesIndustriesAndTheTaxpayerTotalsOnRequest)
{
    const DataSet limits = PacketTable(Plain(SingleUser, "getfpspkinfo"));
    ASSERT_EQ(limits.RowCount(), Kinds.size());
    // Without getinfo the taxpayer-total column is absent altogether, not present with zero.
    EXPECT_EQ(limits.ColumnIndex("DYZJXK_JE"), -1);
    for (std::size_t row = 0; row < limits.RowCount(); ++row) {
        EXPECT_EQ(limits.Text(row, "FPZL_DM"), Kinds[row]);
        EXPECT_EQ(limits.Number(row, "KKJE"), 100000.0);
        EXPECT_EQ(limits.Number(row, "DZZD_JE"), 10000.0);
        EXPECT_EQ(limits.Text(row, "SQFP_BJ"), "1");
        EXPECT_NE(limits.Text(row, "GGY").find("<br>"), std::string::npos);
        // Only the first kind carries a value in XHHYDM; every other kind has it empty.
        EXPECT_EQ(limits.Text(row, "XHHYDM"), row == 0 ? "7A48C5A03B04" : "");
    }

    // The three sub-users hold 50000.00 each; the main user was given 1000.00 more this month.
    const DataSet totals = PacketTable(With(Plain(SubUser("00000001"), "getfpspkinfo"), "getinfo", "true"));
    ASSERT_EQ(totals.RowCount(), Kinds.size());
    EXPECT_EQ(totals.Number(0, "KKJE"), 150000.0);
    EXPECT_EQ(totals.Number(0, "DZZD_JE"), 5000.0);
    EXPECT_EQ(totals.Number(0, "DYZJXK_JE"), 1000.0);
}

TEST_F(BureauTest, PicturesAreOneBitmapPerKind)
{
    const HttpReply reply = Post(Plain(SingleUser, "getfppicinfo"));
    // One '@' record per kind, each "kind code,hex bytes of the picture".
    const auto records = SplitText(reply.body, '@');
    ASSERT_EQ(records.size(), Kinds.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto parts = SplitText(records[i], ',');
        ASSERT_EQ(parts.size(), 2u);
        EXPECT_EQ(parts[0], Kinds[i]);
        const std::string bitmap = HexToBytes(parts[1]);
        // 54 bytes is the BMP file header plus the info header, so a valid picture must be longer.
        ASSERT_GT(bitmap.size(), 54u);
        EXPECT_EQ(bitmap.substr(0, 2), "BM");
        // The BMP size field is little-endian; only its low three bytes are read, for example 36
        // 10 00 gives 0x1036, which is 4150.
        const auto fileSize = static_cast<unsigned char>(bitmap[2]) | static_cast<unsigned char>(bitmap[3]) << 8 |
                              static_cast<unsigned char>(bitmap[4]) << 16;
        EXPECT_EQ(fileSize, bitmap.size());
    }
}

TEST_F(BureauTest, UpdateCheckOffersNothingNewerAndTheBulletinMark)
{
    // The update check is open to officers as well as taxpayers.
    for (const User& user : {SingleUser, User{"4", "swry01", "", ""}}) {
        // With the current version and schema 3.6 and nothing published, both the program and
        // upgrader fields start with ■ (nothing newer); the third field is the bulletin mark.
        const auto fields = SplitText(
            Get(With(With(Plain(user, "updateversion"), "Version", VersionText()), "DbmVersion", "3.6")), '@');
        ASSERT_EQ(fields.size(), 3u);
        EXPECT_EQ(fields[0].rfind("■", 0), 0u);
        EXPECT_EQ(fields[1].rfind("■", 0), 0u);
        EXPECT_EQ(fields[2], "20260101");
    }
}

// A bureau of its own: the password change alters the state.
TEST(BureauPasswordTest, ChangedPasswordReplacesTheOldOneAndSurvivesARestart)
{
    TempHome home;
    const std::string state = home.File("bureau");
    auto bureau = std::make_unique<BureauProcess>(state, std::vector<std::string>{"--seed", "demo"});
    auto get = [&](const QueryParams& params) {
        return GbkToUtf8(HttpGet(bureau->ConsoleUrl() + "?" + GbkQuery(params)).body);
    };
    const User user = SubUser("00000002");

    // Refusals of this command must not begin with "■": the client reads that mark as success.
    const std::string plainChange = get(With(Plain(user, "updatepwdinfo"), "NEWPWD", "Abc_789"));
    // A serial that is not registered; 854 sends a new password that the bureau refuses.
    const std::string wrongCertificate = get(With(Full(user, "updatepwdinfo", "1A2B3C99"), "NEWPWD", "Abc_789"));
    const std::string badPassword = get(With(Full(user, "updatepwdinfo"), "NEWPWD", "abc-789"));
    for (const std::string& refusal : {plainChange, wrongCertificate, badPassword})
        EXPECT_EQ(refusal.rfind("密码修改失败：", 0), 0u) << refusal;
    // None of the three refusals changed the password: the old one still logs in.
    ASSERT_EQ(SplitText(get(Plain(user, "loadinfo")), '@').size(), 12u);

    EXPECT_EQ(get(With(Full(user, "updatepwdinfo"), "NEWPWD", "Abc_789")), "■密码修改成功！");
    EXPECT_EQ(get(Plain(user, "loadinfo")), "■密码错误！");
    EXPECT_EQ(SplitText(get(Plain(user, "loadinfo", "Abc_789")), '@').size(), 12u);
    // Sub-user 00000003 shares the taxpayer but keeps its own password.
    EXPECT_EQ(SplitText(get(Plain(SubUser("00000003"), "loadinfo")), '@').size(), 12u);

    EXPECT_EQ(bureau->Stop(), 0);
    // The restart again passes --seed demo; the seed must not put back the old password on a state
    // that already exists.
    bureau = std::make_unique<BureauProcess>(state, std::vector<std::string>{"--seed", "demo"});
    EXPECT_EQ(get(Plain(user, "loadinfo")), "■密码错误！");
    EXPECT_EQ(SplitText(get(Plain(user, "loadinfo", "Abc_789")), '@').size(), 12u);
}

// A bureau of its own: what `publish` stores is offered to older clients and served signed.
TEST(BureauUpdateTest, PublishedProgramsAreOfferedToOlderClientsAndServedSigned)
{
    TempHome home;
    const std::string state = home.File("bureau");
    BureauProcess bureau(state, {"--seed", "demo"});
    const UpdateKeys keys = MakeUpdateKeys(home.Dir());
    std::ofstream(home.File("program")) << "the new program";
    std::ofstream(home.File("upgrader")) << "the new upgrader";
    // An RSA key that is not the update key, used at 892 to show that a signature by any other key
    // is refused.
    ASSERT_EQ(RunCommand("openssl genpkey -algorithm rsa -pkeyopt rsa_keygen_bits:1024 -out '" + home.File("rsa.pem") +
                         "' 2>/dev/null"),
              0);
    const auto publish = [&](const std::string& args, const std::string& key) {
        return RunCommand(KVNT_BINARY_DIR "/tools/kvnt-bureau " + BureauStateCommandArgs(state) + " publish " + args +
                          " --sign-key '" + key + "' >/dev/null 2>&1");
    };
    const std::string program = "--program '" + home.File("program") + "'";
    const std::string upgrader = " --dbm '" + home.File("upgrader") + "'";
    // Publishes program 3.6.1 together with upgrader 3.7, both signed with the update key.
    ASSERT_EQ(publish(program + " --version 3.6.1" + upgrader + " --dbm-version 3.7", keys.privateKey), 0);
    // Refused, with exit status 1: a malformed version, a version with a path in it, an upgrader
    // without --dbm-version, and a program file that does not exist.
    for (const std::string& refused : {program + " --version 3..7", program + " --version ../9",
                                       program + " --version 9" + upgrader, std::string("--program nowhere --version 9")})
        EXPECT_EQ(publish(refused, keys.privateKey), 1) << refused;
    EXPECT_EQ(publish(program + " --version 9", home.File("rsa.pem")), 1);

    const auto offer = [&](const std::string& version, const std::string& schema) {
        return SplitText(GbkToUtf8(HttpGet(bureau.ConsoleUrl() + "?" +
                                           GbkQuery(With(With(Plain(SingleUser, "updateversion"), "Version", version),
                                                         "DbmVersion", schema)))
                                       .body),
                         '@');
    };
    // The current client on schema 3.6 is older than both releases, so it is offered a folder URL
    // for each, ending in the version.
    const auto fields = offer(VersionText(), "3.6");
    ASSERT_EQ(fields.size(), 3u);
    EXPECT_EQ(fields[0], bureau.BaseUrl() + "/update/program/3.6.1/");
    EXPECT_EQ(fields[1], bureau.BaseUrl() + "/update/dbm/3.7/");
    EXPECT_EQ(fields[2], "20260101");
    // Each with its signed manifest, and the signature of its bytes for clients of earlier releases.
    const std::string key = ReadFileBytes(keys.publicKey);
    // Each file sits in its offered folder under its fixed name; Verify returns an empty string
    // when the signature matches.
    for (const auto& [url, name, version, bytes] :
         {std::tuple{fields[0], "newKVNT", "3.6.1", "the new program"}, std::tuple{fields[1], "KVNTdbm", "3.7", "the new upgrader"}}) {
        SCOPED_TRACE(name);
        const std::string file = url + name;
        EXPECT_EQ(HttpGet(file).body, bytes);
        const std::string manifest = HttpGet(file + ".manifest").body;
        EXPECT_EQ(manifest, ManifestOf(name, version, bytes));
        EXPECT_EQ(package::Verify(manifest, HttpGet(file + ".manifest.sig").body, key), "");
        EXPECT_EQ(package::Verify(bytes, HttpGet(file + ".sig").body, key), "");
    }

    // A client already on 3.6.1 and schema 3.7 is offered nothing: both fields carry the ■ mark.
    const auto current = offer("3.6.1", "3.7");
    ASSERT_EQ(current.size(), 3u);
    EXPECT_EQ(current[0].rfind("■", 0), 0u);
    EXPECT_EQ(current[1].rfind("■", 0), 0u);
    // A wrong file name, the other folder's file, an unpublished version and a path climbing out
    // of the update folder all get 404.
    for (const char* unknown : {"/update/program/3.6.1/other", "/update/dbm/3.7/newKVNT", "/update/program/9/newKVNT",
                                "/update/program/3.6.1/../../bureau.db"})
        EXPECT_EQ(HttpGet(bureau.BaseUrl() + unknown).status, 404) << unknown;
}

} // namespace
} // namespace kvnt::test
