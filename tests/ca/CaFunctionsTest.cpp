/*
 * Exercises the CA layer: the Base64 helpers, the PIN login plan, and CaFunctions opening,
 * reading, signing, verifying and comparing certificates for both providers. Provider 0 reads .p12
 * files from the program folder's SC store, and the second provider reads a SoftHSM2 token through
 * PKCS#11. The fixture generates certificates and tokens once per build tree, pins the time zone
 * to UTC, and gives each test a fresh program folder, settings and login. Ca() builds CaFunctions
 * lazily over those objects, so resetting it models a new run. The recording prompter captures
 * each message the code raises and supplies queued answers to its input requests.
 */
#include "ca/CaFunctions.h"

#include "TestSupport.h"
#include "ca/Pkcs11CaProvider.h"
#include "foundation/AppConfig.h"
#include "foundation/FileSecretStore.h"
#include "foundation/LoginContext.h"
#include "foundation/ProgramSecrets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>

namespace kvnt {
namespace {

namespace fs = std::filesystem;
using test::FixedClock;
using test::RecordingPrompter;
using test::TempHome;

// Issuer text CaIssuer must report for the test certificates of either provider.
const std::string ProvincialIssuer = "CCNSTAVENLDELKAOTaveniDigitalCertificateAuthorityCenterCOLTDCNTVCA";
// Messages are compared with their prompter prefix: "system:" for notices, "input:" for a request
// that takes an answer.
const std::string Expired = "system:CA证书已经过期，请确认本机时间再试一次！";
const std::string NotFound = "system:读澜州CA证书失败：没有找到证书！\n"
                             "（请正确安装证书并在“基本信息维护”中选定颁发机构）";
const std::string Mismatch = "system:key中的信息与您的基本信息不符，请确认key是否有效！";
const std::string VerifyError = "system:用CA证书验签出错！";
const std::string WrongPin = "system:读颐信CA证书失败：PIN码不正确！";
const std::string AskPin = "input:请输入CA证书PIN码";

// Certificates and SoftHSM2 tokens are made once per build tree (ctest runs every test in
// a process of its own) and remade when the script changes; every test gets a fresh program
// folder into which it installs what it needs.
class CaFunctionsTest : public ::testing::Test {
protected:
    // Runs once per test process. Since ctest starts each test in its own process, the script step
    // is shared through a lock and a stamp file.
    static void SetUpTestSuite()
    {
        // Certificate ends are UTC; the boundary tests below count local days.
        const char* tz = std::getenv("TZ");
        // The previous TZ is kept, or null when unset, so TearDownTestSuite can restore it
        // exactly.
        savedTz_ = tz ? std::make_unique<std::string>(tz) : nullptr;
        setenv("TZ", "UTC", 1);
        // tzset makes the C library take up the new TZ for local-time conversions in this process.
        tzset();
        const std::string binary = KVNT_BINARY_DIR;
        // Under flock, the shell hashes the script ($0) and compares the hash with the stamp in
        // the certificate folder ($1). On a mismatch or a missing stamp it empties the folder,
        // reruns the script with tokens for PINs 1234 and 5678, and writes the new stamp only if
        // the script succeeded.
        scriptStatus_ = test::RunCommand(
            "flock '" + binary + "/test-certs.lock' sh -c '"
            "stamp=$(sha256sum < \"$0\"); [ \"$(cat \"$1/stamp\" 2>/dev/null)\" = \"$stamp\" ] || "
            "{ rm -rf \"$1\" && \"$0\" \"$1\" --token 1234 --token 5678 >/dev/null && "
            "echo \"$stamp\" > \"$1/stamp\"; }' '" +
            KVNT_SOURCE_DIR + "/scripts/make-test-certs.sh' '" + CertsDir() + "'");
    }

    static void TearDownTestSuite()
    {
        savedTz_ ? setenv("TZ", savedTz_->c_str(), 1) : unsetenv("TZ");
        tzset();
    }

    static std::string CertsDir() { return std::string(KVNT_BINARY_DIR) + "/test-certs"; }

    void SetUp() override
    {
        // A failed script stops every test here, instead of failing later on missing files.
        ASSERT_EQ(scriptStatus_, 0) << "make-test-certs.sh failed";
        Fresh();
    }

    // A new program folder with an empty store, and everything that read the old one.
    void Fresh()
    {
        // The old provider goes first, so the next Ca() builds one over the new folder, settings
        // and login instead of reusing parsed state.
        ca_.reset();
        prompter_ = RecordingPrompter();
        clock_ = FixedClock();
        home_ = std::make_unique<TempHome>();
        config_ = std::make_unique<AppConfig>(home_->Dir());
        login_ = LoginContext();
        login_.ProgramDir = home_->Dir();
        login_.CaEnabled = true;
        // Lower-case x while the certificates carry X; the consistency cases show that letter case
        // is ignored.
        login_.NSRSBH = "35010012345678x";
        login_.FYHH = "00000001";
        fs::create_directories(Store());
    }

    // SC is the store provider 0 searches for .p12 files; its ca subfolder holds the CA
    // certificates that verification and token chains are checked against.
    fs::path Store() const { return fs::path(home_->Dir()) / "SC"; }
    static fs::path Cert(const std::string& name) { return fs::path(CertsDir()) / name; }

    void Install(const std::string& name) { fs::copy_file(Cert(name + ".p12"), Store() / (name + ".p12")); }
    void InstallCa()
    {
        fs::create_directories(Store() / "ca");
        fs::copy_file(Cert("tvca/tvca.pem"), Store() / "ca" / "tvca.pem");
    }
    void Setting(const std::string& key, const std::string& value) { config_->Write(key, value); }
    // Writes through ProgramSecrets under the secret's key, not under the clear configuration key.
    void Secret(const SecretName& name, const std::string& value) { ProgramSecrets(*config_).Write(name.key, value); }
    // The second provider on a token whose user PIN is `pin`. Each test works on its own copy
    // of the token: ctest runs tests in parallel, and a token's files are not for two processes.
    void UseToken(const std::string& pin)
    {
        login_.CaKind = CaProvider::Second;
        InstallCa();
        const fs::path copy = fs::path(home_->Dir()) / ("token-" + pin);
        fs::create_directories(copy);
        // The token's files are copied, because SoftHSM2 writes to them on login and PIN counting,
        // and tests may run at the same time.
        fs::copy(Cert("token-" + pin + "/tokens"), copy / "tokens", fs::copy_options::recursive);
        std::ofstream(copy / "softhsm2.conf") << "directories.tokendir = " << (copy / "tokens").string()
                                              << "\nobjectstore.backend = file\nlog.level = ERROR\n";
        // Points the PKCS#11 module at this copy. The variable stays set for the rest of the
        // process, and each later UseToken overwrites it.
        setenv("SOFTHSM2_CONF", (copy / "softhsm2.conf").c_str(), 1);
    }
    // Built on first use, so a test can arrange files, settings and the clock before the provider
    // reads them.
    CaFunctions& Ca()
    {
        if (!ca_)
            ca_ = std::make_unique<CaFunctions>(login_, prompter_, *config_, clock_);
        return *ca_;
    }

    static inline std::unique_ptr<std::string> savedTz_;
    static inline int scriptStatus_ = -1;

    std::unique_ptr<TempHome> home_;
    LoginContext login_;
    RecordingPrompter prompter_;
    FixedClock clock_;
    std::unique_ptr<AppConfig> config_;
    std::unique_ptr<CaFunctions> ca_;
};

TEST(Base64Lines, BreaksAfterEverySeventySixCharacters)
{
    // 128 bytes make 43 groups, so 172 characters in lines of 76, 76 and 20, with CRLF after each
    // full line. 128 = 3·42 + 2 leaves one '='.
    const std::string text = Base64Lines(std::string(128, '\x5a'));
    ASSERT_EQ(text.size(), 76u + 2 + 76 + 2 + 20);
    EXPECT_EQ(text.substr(76, 2), "\r\n");
    EXPECT_EQ(text.substr(154, 2), "\r\n");
    EXPECT_EQ(text.back(), '=');
    // No CRLF follows the short last line.
    EXPECT_EQ(text.find('\r', 156), std::string::npos);
    // 57 bytes fill exactly one 76-character line, which still ends in CRLF.
    EXPECT_EQ(Base64Lines(std::string(57, 'a')).substr(76), "\r\n");  // a full last line breaks too
}

TEST(Base64Lines, PadsTheLastGroup)
{
    const struct {
        std::string bytes, text;
    } cases[] = {{"", ""}, {"\xff", "/w=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"\xfb\xff\xbf", "+/+/"}};
    for (const auto& c : cases)
        EXPECT_EQ(Base64Lines(c.bytes), c.text) << c.text;
}

TEST(Base64DecodeLenient, SkipsForeignCharactersAndEndsGroupsAtPadding)
{
    const struct {
        std::string text, bytes;
    } cases[] = {
        {"YW Jj\r\nZA==", "abcd"},
        {"*Y*W*J*j*", "abc"},
        {"/w==YWJj", "\xff" "abc"},  // "=" closes its group; the next group starts afresh
        {"YWI", "ab"},               // a missing "=" still gives the group's bytes
        {"Y", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Base64DecodeLenient(c.text), c.bytes) << c.text;
    std::string all;
    // i*7 truncated to char runs through high and low byte values. Steps of 37 give lengths of
    // every remainder mod 3 across several 76-character lines.
    for (int i = 0; i < 300; ++i)
        all += static_cast<char>(i * 7);
    for (std::size_t n = 0; n <= all.size(); n += 37)
        EXPECT_EQ(Base64DecodeLenient(Base64Lines(all.substr(0, n))), all.substr(0, n)) << n;
}

TEST_F(CaFunctionsTest, ReadsTheCertificateOfEitherProvider)
{
    // Each round starts from a fresh folder, so the first provider's file store and the second's
    // token never meet.
    for (const std::string kind : {"0", "1"}) {
        SCOPED_TRACE("CaKind " + kind);
        Fresh();
        if (kind == "0")
            Install("valid");
        else
            UseToken("1234");
        ASSERT_TRUE(Ca().CaOpen()) << prompter_.Last();
        EXPECT_EQ(Ca().CaIssuer(), ProvincialIssuer);
        // The tax id comes back in upper case whatever case login_ holds.
        EXPECT_EQ(Ca().CaTaxId(), "35010012345678X");
        EXPECT_EQ(Ca().CaSerialNumber(), "1A2B3C01");
        EXPECT_EQ(Ca().CaSubAccount(), "00000001");
        EXPECT_TRUE(prompter_.messages.empty()) << prompter_.Last();
    }
}

TEST_F(CaFunctionsTest, ProvincialOpenFailsWithItsMessageAndChangesNothing)
{
    const struct {
        const char* name;
        std::vector<std::string> installed;
        std::string password;
        LocalDateTime today;
        // Each case opens on its own fresh folder, so no certificate parsed in one case is reused
        // by the next.
        std::string message;  // empty: opens
    } cases[] = {
        {"valid", {"valid"}, "", {2026, 12, 12}, ""},
        {"expired", {"expired"}, "", {2026, 12, 12}, Expired},
        {"last day of validity", {"expired"}, "", {2020, 1, 1}, ""},
        {"day after", {"expired"}, "", {2020, 1, 2}, Expired},
        {"empty store", {}, "", {2026, 12, 12}, NotFound},
        {"another issuer only", {"foreign"}, "", {2026, 12, 12}, NotFound},
        {"another issuer beside ours", {"foreign", "valid"}, "", {2026, 12, 12}, ""},
        {"wrong file password", {"valid"}, "secret", {2026, 12, 12}, NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        for (const auto& name : c.installed)
            Install(name);
        if (!c.password.empty())
            Setting("CA证书文件密码", c.password);
        clock_.now = c.today;
        const bool opened = Ca().CaOpen();
        EXPECT_EQ(opened, c.message.empty());
        if (c.message.empty())
            EXPECT_TRUE(prompter_.messages.empty()) << prompter_.Last();
        else
            EXPECT_EQ(prompter_.messages, std::vector<std::string>{c.message});
        // A failed open leaves no certificate behind for later reads.
        if (!opened) {
            // CaSign returns empty when no certificate was kept from the failed open.
            EXPECT_EQ(Ca().CaSign("x"), "");
        }
    }
}

// One open provider keeps parsed certificates between opens; a file replaced, removed or read
// with another password must be seen at the next open.
TEST_F(CaFunctionsTest, ProvincialOpenSeesStoreChangesOfAnOpenProvider)
{
    const fs::path file = Store() / "mine.p12";
    const auto put = [&](const std::string& name) {
        fs::copy_file(Cert(name + ".p12"), file, fs::copy_options::overwrite_existing);
    };
    put("valid");
    // The first open parses and keeps the certificate that each step below changes under the same
    // provider.
    ASSERT_TRUE(Ca().CaOpen()) << prompter_.Last();
    const struct {
        const char* name;
        std::function<void()> change;
        std::string message;  // empty: opens
    } steps[] = {
        {"replaced by an expired certificate", [&] { put("expired"); }, Expired},
        {"replaced by a valid one again", [&] { put("valid"); }, ""},
        {"file password changed", [&] { Secret(CaFilePassword, "secret"); }, NotFound},
        {"password set back", [&] { Secret(CaFilePassword, ""); }, ""},
        {"removed", [&] { fs::remove(file); }, NotFound},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        prompter_.messages.clear();
        step.change();
        EXPECT_EQ(Ca().CaOpen(), step.message.empty());
        if (!step.message.empty())
            EXPECT_EQ(prompter_.messages, std::vector<std::string>{step.message});
    }
}

TEST_F(CaFunctionsTest, MissingStoreAsksForTheInstallation)
{
    // With the SC folder itself gone, the message asks for the installation instead of reporting a
    // missing certificate.
    fs::remove_all(Store());
    EXPECT_FALSE(Ca().CaOpen());
    EXPECT_EQ(prompter_.Last(), "system:读澜州CA证书失败：请确认证书已完整安装！\n"
                                "（并在“基本信息维护”中选定颁发机构）");
}

TEST_F(CaFunctionsTest, ConsistentComparesTaxNumberAndSubAccount)
{
    const struct {
        const char* name;
        std::string installed;
        bool caEnabled;
        LoginKind userKind;
        std::string nsrsbh, fyhh;
        bool consistent;
        std::string message;
    } cases[] = {
        {"same taxpayer, other case", "valid", true, LoginKind::Single, "35010012345678x", "00000001", true, ""},
        {"same taxpayer with hyphen", "valid", true, LoginKind::Single, "3501-0012345678X", "00000001", true, ""},
        {"other tax number", "valid", true, LoginKind::Single, "350100999999999", "00000001", false, Mismatch},
        {"certificate of another taxpayer", "other", true, LoginKind::Single, "35010012345678X", "00000001", false, Mismatch},
        {"sub-user of the certificate", "valid", true, LoginKind::SubUser, "35010012345678X", "00000001", true, ""},
        {"other sub-user", "valid", true, LoginKind::SubUser, "35010012345678X", "00000002", false, Mismatch},
        {"tax officer skips the sub-account", "valid", true, LoginKind::TaxOfficer, "35010012345678X", "", true, ""},
        {"expired", "expired", true, LoginKind::Single, "35010012345678X", "00000001", false, Expired},
        {"CA use off", "", false, LoginKind::Single, "35010012345678X", "00000001", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        if (!c.installed.empty())
            Install(c.installed);
        login_.CaEnabled = c.caEnabled;
        login_.UserKind = c.userKind;
        login_.NSRSBH = c.nsrsbh;
        login_.FYHH = c.fyhh;
        // Tax numbers are compared ignoring case and hyphens; the sub-account must match for
        // single users and sub-users, while a tax officer is not checked on it. With CA use off,
        // the result is true and no certificate is read.
        EXPECT_EQ(Ca().CaConsistent(), c.consistent);
        // Last() is empty when nothing was prompted, so consistent cases also prove silence.
        EXPECT_EQ(prompter_.Last(), c.message);
    }
}

TEST_F(CaFunctionsTest, ProvincialSignatureTravelsAsTheLastHundredTwentyEightBytes)
{
    Install("valid");
    InstallCa();
    const std::string text = "350100000001|00000001|35010012345678X|000000000000001|100.00|2026-12-12|张三|13501000000|";
    const std::string signature = Ca().CaSign(text);
    // A 128-byte signature, the size of a 1024-bit key, encodes to the same 172-character layout
    // as the Base64Lines test.
    ASSERT_EQ(signature.size(), 76u + 2 + 76 + 2 + 20);
    EXPECT_EQ(Base64DecodeLenient(signature).size(), 128u);
    EXPECT_EQ(signature.substr(76, 2), "\r\n");
    EXPECT_EQ(signature.back(), '=');

    // CaVerify returns 2 for a verified signature, 0 when a known signer's signature does not
    // match the text, and 1 for no verdict, which alone prompts VerifyError.
    EXPECT_EQ(Ca().CaVerify(text, signature), 2);
    EXPECT_EQ(Ca().CaVerify(text + "1", signature), 0);
    std::string flipped = Base64DecodeLenient(signature);
    flipped[60] ^= 1;
    // A flipped bit yields 1 rather than 0, because no installed certificate recognises the
    // altered signature as its own.
    EXPECT_EQ(Ca().CaVerify(text, Base64Lines(flipped)), 1);  // no certificate recognises it
    // Only the flipped signature prompted; the verdicts of 2 and 0 are silent.
    EXPECT_TRUE(prompter_.messages == std::vector<std::string>{VerifyError}) << prompter_.Last();
}

TEST_F(CaFunctionsTest, ProvincialVerifyWithoutTheSignersCertificateCannotVerify)
{
    Install("valid");
    const std::string signature = Ca().CaSign("text");
    // The signature made above outlives Fresh, since it is only a string.
    Fresh();  // another program folder that holds only someone else's certificate
    Install("other");
    const struct {
        std::string signature;
        int result;
    } cases[] = {{signature, 1}, {"", 1}, {"!!!", 1}};
    for (const auto& c : cases) {
        prompter_.messages.clear();
        EXPECT_EQ(Ca().CaVerify("text", c.signature), c.result) << c.signature;
        EXPECT_EQ(prompter_.Last(), VerifyError);
    }
    // A public certificate installed in the store makes the signer known.
    fs::copy_file(Cert("valid.pem"), Store() / "valid.pem");
    InstallCa();
    EXPECT_EQ(Ca().CaVerify("text", signature), 2);
}

// A signer counts only with a certificate that chains to a CA of SC/ca and is valid today, and
// only for a SHA-256 digest.
TEST_F(CaFunctionsTest, ProvincialVerifyTrustsOnlyACheckedSha256Signer)
{
    // An expired signer or a SHA-1 digest gives 0. A forged certificate bearing the provincial
    // name but chaining to another CA, or a missing CA, gives 1.
    const std::string text = "350100000001|00000001|35010012345678X|";
    const struct {
        const char* name;
        std::string signer, digest;
        bool caInstalled;
        int result;
    } cases[] = {
        {"trusted signer", "valid", "sha256", true, 2},
        {"CA not installed", "valid", "sha256", false, 1},
        {"expired signer", "expired", "sha256", true, 0},
        {"provincial name on another CA", "forged", "sha256", true, 1},
        {"SHA-1 digest", "valid", "sha1", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        Install("valid");
        fs::copy_file(Cert(c.signer + ".pem"), Store() / (c.signer + ".pem"));
        if (c.caInstalled)
            InstallCa();
        // Signed outside CaFunctions with the signer's own key and the chosen digest, so only
        // verification is under test.
        const std::string signature = test::OpenSslSignature(*home_, Cert(c.signer + ".key").string(), c.digest, text);
        EXPECT_EQ(Ca().CaVerify(text, signature), c.result);
        // VerifyError appears only for no verdict; a rejection (0) and a success (2) prompt
        // nothing.
        EXPECT_EQ(prompter_.Last(), c.result == 1 ? VerifyError : "");
    }
}

// Packets carry 128 bytes of a provincial signature: a longer key is refused, never cut.
TEST_F(CaFunctionsTest, ProvincialKeyLongerThanTheSignatureHoldsIsRefused)
{
    Install("long");
    const std::string refused = "system:读CA证书失败：证书密钥长于1024位，其签名不能完整传送！";
    EXPECT_FALSE(Ca().CaOpen());
    EXPECT_EQ(Ca().CaSign("text"), "");
    // CaOpen and CaSign each refuse the long key, so the same message appears twice.
    EXPECT_EQ(prompter_.messages, (std::vector<std::string>{refused, refused}));
}

// The file password and the default PIN are secrets: a clear value that an older version left in
// BaseSetInfo.ini is used, then kept in the user's secret file and no longer in the configuration.
TEST_F(CaFunctionsTest, CaSecretsLeaveTheConfiguration)
{
    // Each case stores the value under the clear configuration key. One open must move it into the
    // user's secret file, remove it from the configuration file's bytes, and still open in a later
    // run without prompting.
    const struct {
        const char* name;
        SecretName secret;
        std::string value;
        std::function<void()> arrange;
    } cases[] = {
        {"file password", CaFilePassword, "pw 1234",
         [&] {
             // Exports the certificate with a password containing a space; the whole passout
             // argument is quoted for the shell.
             ASSERT_EQ(test::RunCommand("openssl pkcs12 -export -inkey '" + Cert("valid.key").string() + "' -in '" +
                                        Cert("valid.pem").string() + "' -passout 'pass:pw 1234' -out '" +
                                        (Store() / "mine.p12").string() + "'"),
                       0);
         }},
        {"default PIN", CaDefaultPin, "5678", [&] { UseToken("5678"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        c.arrange();
        Setting(c.secret.clearKey, c.value);
        EXPECT_TRUE(Ca().CaOpen()) << prompter_.Last();
        EXPECT_EQ(config_->Read(c.secret.clearKey), "");
        EXPECT_EQ(test::ReadFileBytes(config_->FilePath()).find(c.value), std::string::npos);
        EXPECT_EQ(FileSecretStore(home_->File(FileSecretStore::FileName)).Read(c.secret.key), c.value);
        // Dropping the provider makes the next Ca() read the settings and secrets anew, as a new
        // run would.
        ca_.reset();  // the next run
        EXPECT_TRUE(Ca().CaOpen()) << prompter_.Last();
        EXPECT_TRUE(prompter_.messages.empty()) << prompter_.Last();
    }
}

TEST_F(CaFunctionsTest, VerifyWithoutUsableCertificateIsNoVerdict)
{
    // With no certificate at all, the lookup failure is reported instead of VerifyError, and the
    // verdict is still 1.
    EXPECT_EQ(Ca().CaVerify("text", "c2lnbmF0dXJl"), 1);
    EXPECT_EQ(prompter_.messages, std::vector<std::string>{NotFound});
}

TEST_F(CaFunctionsTest, TokenOpensWithTheDefaultPinOrAsksOnce)
{
    const struct {
        const char* name;
        std::string tokenPin, defaultPin;
        std::deque<std::string> answers;
        bool opens;
        std::vector<std::string> messages;
    } cases[] = {
        {"default PIN", "1234", "", {}, true, {}},
        {"asked, right answer", "5678", "", {"5678"}, true, {AskPin}},
        {"asked, wrong answer", "5678", "", {"0000"}, false, {AskPin, WrongPin}},
        {"asked, cancelled", "5678", "", {""}, false, {AskPin, WrongPin}},
        {"default PIN from the settings", "5678", "5678", {}, true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        UseToken(c.tokenPin);
        if (!c.defaultPin.empty())
            Setting("CA默认PIN码", c.defaultPin);
        prompter_.inputAnswers = c.answers;
        EXPECT_EQ(Ca().CaOpen(), c.opens);
        EXPECT_EQ(prompter_.messages, c.messages);
    }
}

TEST(PlanPinLogin, TheDefaultPinIsTriedOnlyWhileTheTokenHasTriesToSpare)
{
    const struct {
        bool countLow, finalTry, locked;
        PinLogin plan;
    } cases[] = {
        {false, false, false, PinLogin::DefaultThenAsk}, {true, false, false, PinLogin::AskOnly},
        {false, true, false, PinLogin::AskOnly},         {true, true, false, PinLogin::AskOnly},
        {false, false, true, PinLogin::Locked},          {true, true, true, PinLogin::Locked},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlanPinLogin(c.countLow, c.finalTry, c.locked), c.plan)
            << c.countLow << c.finalTry << c.locked;
}

// SoftHSM2 reports a low count after a wrong PIN: the default PIN, right as it is here, must not
// be guessed at then.
TEST_F(CaFunctionsTest, TokenWithATrySpentAsksInsteadOfGuessingTheDefaultPin)
{
    UseToken("1234");
    // A login with a wrong PIN spends one try, which leaves SoftHSM2 reporting a low count. The
    // command's status is not checked, because that login fails by design.
    test::RunCommand(std::string("pkcs11-tool --module ") + Pkcs11CaProvider::DefaultModule +
                     " --login --pin 0000 -O >/dev/null 2>&1");
    prompter_.inputAnswers = {"1234"};
    EXPECT_TRUE(Ca().CaOpen());
    EXPECT_EQ(prompter_.messages, std::vector<std::string>{AskPin});
}

TEST_F(CaFunctionsTest, TokenStaysLoggedInSoThePinIsAskedOnce)
{
    UseToken("5678");
    prompter_.inputAnswers = {"5678"};
    ASSERT_TRUE(Ca().CaOpen());
    // Reading after the open goes through the same session, so no second PIN request follows.
    EXPECT_EQ(Ca().CaSubAccount(), "00000001");  // opens again
    EXPECT_FALSE(Ca().CaSign("text").empty());
    // Open, read and sign together asked for the PIN once.
    EXPECT_EQ(prompter_.messages, std::vector<std::string>{AskPin});
}

TEST_F(CaFunctionsTest, TokenOpenFailures)
{
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string message;
    } cases[] = {
        {"no CA certificates", [&] { fs::remove_all(Store() / "ca"); }, "system:读CA证书失败：证书链错误！"},
        {"issued by another CA",
         [&] {
             fs::remove(Store() / "ca" / "tvca.pem");
             fs::copy_file(Cert("foreign-ca/foreign-ca.pem"), Store() / "ca" / "foreign.pem");
         },
         "system:读CA证书失败：证书链错误！"},
        {"no module", [&] { Setting("CA模块路径", home_->Dir() + "missing.so"); },
         "system:读颐信CA证书失败：请确认证书已完整安装"},
        {"no token",
         [&] {
             // An empty token folder under its own configuration, so the module loads but finds no
             // token.
             const fs::path tokens = fs::path(home_->Dir()) / "tokens";
             const fs::path emptyConf = fs::path(home_->Dir()) / "empty.conf";
             fs::create_directories(tokens);
             std::ofstream(emptyConf) << "directories.tokendir = " << tokens.string()
                                      << "\nobjectstore.backend = file\nlog.level = ERROR\n";
             setenv("SOFTHSM2_CONF", emptyConf.c_str(), 1);
         },
         "system:读颐信CA证书失败：没有找到证书！"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        UseToken("1234");
        c.arrange();
        EXPECT_FALSE(Ca().CaOpen());
        EXPECT_EQ(prompter_.messages, std::vector<std::string>{c.message});
    }
}

TEST_F(CaFunctionsTest, TokenSignatureVerifies)
{
    UseToken("1234");
    const std::string text = "350100000001|00000001|票|";
    const std::string signature = Ca().CaSign(text);
    ASSERT_FALSE(signature.empty()) << prompter_.Last();
    EXPECT_EQ(Ca().CaVerify(text, signature), 2);
    // Appending one space is enough to give a mismatch (0) from the token's own signer.
    EXPECT_EQ(Ca().CaVerify(text + " ", signature), 0);
    EXPECT_TRUE(prompter_.messages.empty()) << prompter_.Last();

    // Signed by a certificate whose CA this machine does not know: no verdict.
    const fs::path textFile = fs::path(home_->Dir()) / "text";
    const fs::path signatureFile = fs::path(home_->Dir()) / "signature.der";
    std::ofstream(textFile, std::ios::binary) << text;
    // A DER CMS signature by a certificate whose CA is not in SC/ca.
    ASSERT_EQ(test::RunCommand("openssl cms -sign -binary -outform DER -in '" + textFile.string() +
                               "' -signer '" + Cert("foreign.pem").string() + "' -inkey '" +
                               Cert("foreign.key").string() + "' -out '" + signatureFile.string() + "'"),
              0);
    EXPECT_EQ(Ca().CaVerify(text, Base64Lines(test::ReadFileBytes(signatureFile.string()))), 1);
    // Base64 that decodes to bytes which are no signature also gives no verdict.
    EXPECT_EQ(Ca().CaVerify(text, "bm90IGEgc2lnbmF0dXJl"), 1);
    // Both no-verdict calls prompted; the two earlier verdicts stayed silent.
    EXPECT_EQ(prompter_.messages, (std::vector<std::string>{VerifyError, VerifyError}));
}

} // namespace
} // namespace kvnt
