/*
 * Implements the shared test helpers. TempHome makes a temporary program folder and exports it
 * through KVNT_HOME. The recording prompter logs each question and replays queued answers. Other
 * helpers run shell commands, build SHA-256 manifests and signatures for update packages, read
 * files and modes, and guard the umask and desktop keyring for a scope. There are also helpers
 * that read a bar code out of a PDF and build sample drafts and server replies. Helpers that call
 * openssl throw std::runtime_error when a step fails.
 */
#include "TestSupport.h"

#include "ca/CaFunctions.h"
#include "foundation/LocalStore.h"
#include "foundation/SecretStore.h"
#include "values/InvoiceKind.h"
#include "maintenance/PackageSignature.h"
#include "taxkey/KeyFile.h"

#include <openssl/sha.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace kvnt::test {

TempHome::TempHome()
{
    // mkdtemp replaces the trailing XXXXXX in place, so afterwards pattern holds the path of the
    // folder it created.
    std::string pattern = (std::filesystem::temp_directory_path() / "kvnt-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    dir_ = pattern + "/";
    // The destructor unsets KVNT_HOME instead of restoring an earlier value.
    setenv("KVNT_HOME", dir_.c_str(), 1);
}

TempHome::~TempHome()
{
    unsetenv("KVNT_HOME");
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(dir_, ec);
}

bool RecordingPrompter::AskConfirm(const std::string& text)
{
    // Each call is recorded before it is answered; when no answer is queued, the confirmation is
    // accepted.
    messages.push_back("confirm:" + text);
    if (confirmAnswers.empty())
        return true;
    bool answer = confirmAnswers.front();
    confirmAnswers.pop_front();
    return answer;
}

std::string RecordingPrompter::AskInput(const std::string& prompt)
{
    messages.push_back("input:" + prompt);
    // When the queue is empty, the input is answered with an empty string.
    if (inputAnswers.empty())
        return {};
    std::string answer = inputAnswers.front();
    inputAnswers.pop_front();
    return answer;
}

void StoreGeneralSampleAsIssued(LocalStore& store, const std::string& from, const std::string& kpjlLsh)
{
    // Copies one row of 打印调试 into the issued-invoice table under key :to, then its detail rows;
    // detail key "7" of record "K1" becomes "K1-7".
    const StoreParams params{{":from", from}, {":to", kpjlLsh}};
    store.Exec("INSERT INTO 网络发票开票记录主表(开票记录流水号,发票种类代码,印刷发票代码,印刷发票号码,机打发票代码,"
               "机打发票号码,金额小写,防伪码,查询码,纳税人名称,纳税人识别号,付款方名称,付款方证件号码,开票人,开票日期,"
               "广告语,金额大写,备注) SELECT :to,发票种类代码,印刷发票代码,印刷发票号码,机打发票代码,机打发票号码,"
               "金额小写,防伪码,查询码,纳税人名称,纳税人识别号,付款方名称,付款方证件号码,开票人,开票日期,广告语,"
               "金额大写,备注 FROM 打印调试 WHERE 开票记录流水号=:from",
               params);
    store.Exec("INSERT INTO 澜州省税收通用发票明细(开票记录明细流水号,开票记录流水号,项目名称,金额,备注) SELECT"
               " :to || '-' || 开票记录明细流水号, :to, 项目名称, 金额, 备注 FROM 澜州省税收通用发票明细"
               " WHERE 开票记录流水号=:from",
               params);
}

int RunCommand(const std::string& command)
{
    int status = std::system(command.c_str());
    // std::system returns a wait status; a normal exit yields its exit code, and a death by signal
    // yields -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CommandOutput(const std::string& command, int* status)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[4096];
    // Reads in 4 KiB blocks until fread returns 0.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    // pclose also returns a wait status, decoded the same way as in RunCommand.
    const int ended = pclose(pipe);
    if (status)
        *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
    return out;
}

UpdateKeys MakeUpdateKeys(const std::string& dir)
{
    const UpdateKeys keys{dir + "update-sign.pem", dir + "update-key.pem"};
    // The && makes openssl derive the public key only after the private key was generated.
    if (RunCommand("openssl genpkey -algorithm ed25519 -out '" + keys.privateKey + "' && openssl pkey -in '" +
                   keys.privateKey + "' -pubout -out '" + keys.publicKey + "'") != 0)
        throw std::runtime_error("openssl cannot make an Ed25519 key pair");
    return keys;
}

std::string ManifestOf(const std::string& name, const std::string& version, const std::string& bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::ostringstream text;
    // The manifest reads "name=…\nversion=…\nsize=<byte count>\nsha256=<64 lowercase hex
    // digits>\n".
    text << "name=" << name << "\nversion=" << version << "\nsize=" << bytes.size() << "\nsha256=";
    // Each digest byte becomes two hex digits, high nibble first: byte 0x3f gives "3f".
    for (unsigned char byte : digest)
        text << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
    text << "\n";
    return text.str();
}

std::string SignatureOf(const std::string& message, const std::string& privateKey)
{
    const auto key = package::ReadWholeFile(privateKey);
    if (!key)
        throw std::runtime_error("cannot read " + privateKey);
    return package::SignatureFileText(package::Sign(message, *key));
}

void SignPackage(const std::string& file, const std::string& name, const std::string& version,
                 const std::string& privateKey)
{
    const auto bytes = package::ReadWholeFile(file);
    if (!bytes)
        throw std::runtime_error("cannot read " + file);
    const std::string manifest = ManifestOf(name, version, *bytes);
    // The signature covers the manifest text, which binds the package bytes through their size and
    // SHA-256; both files are written beside the package, truncating older ones.
    std::ofstream(file + ".manifest", std::ios::binary | std::ios::trunc) << manifest;
    std::ofstream(file + ".manifest.sig", std::ios::binary | std::ios::trunc) << SignatureOf(manifest, privateKey);
}

void CopyProgram(const std::string& from, const std::string& to)
{
    std::error_code ec;
    // The target is removed first because create_hard_link fails on an existing file; when linking
    // still fails, copy_file is tried and throws if it fails too.
    std::filesystem::remove(to, ec);
    std::filesystem::create_hard_link(from, to, ec);
    if (ec)
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

std::string OpenSslSignature(const TempHome& home, const std::string& keyFile, const std::string& digest,
                             const std::string& text)
{
    const std::string textFile = home.File("signed-text");
    const std::string signatureFile = home.File("signature.bin");
    std::ofstream(textFile, std::ios::binary) << text;
    // DIGEST is an openssl dgst option name, so "sha256" is passed as "-sha256".
    if (RunCommand("openssl dgst -" + digest + " -sign '" + keyFile + "' -out '" + signatureFile + "' '" + textFile +
                   "'") != 0)
        throw std::runtime_error("openssl could not sign with " + keyFile);
    return Base64Lines(ReadFileBytes(signatureFile));
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    // Keeps the permission bits together with the setuid, setgid and sticky bits (07777); a failed
    // stat gives 0.
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// umask returns the mask it replaces, and the destructor puts that mask back.
ScopedUmask::ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}

ScopedUmask::~ScopedUmask()
{
    ::umask(previous_);
}

KeyringInstalled::KeyringInstalled(SecretStore& keyring)
{
    // The keyring stays installed for this object's lifetime; the destructor clears it with
    // nullptr.
    SetDesktopKeyring(&keyring);
}

KeyringInstalled::~KeyringInstalled()
{
    SetDesktopKeyring(nullptr);
}

std::string CodeInPdf(const TempHome& home, const std::string& pdf)
{
    const std::string dir = home.File("images");
    // The folder is emptied first so that images from an earlier call are not decoded.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (RunCommand("pdfimages -png " + pdf + " " + dir + "/img") != 0)
        return "pdfimages failed";
    // The first image zbarimg decodes is returned. Failures return a text instead of throwing, so
    // the test's comparison with the expected code fails and shows the reason.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string out = home.File("code.bin");
        if (RunCommand("zbarimg --quiet --raw -Sbinary " + entry.path().string() + " >" + out + " 2>/dev/null") != 0)
            continue;
        std::string code = ReadFileBytes(out);
        if (!code.empty() && code.back() == '\n')
            code.pop_back();  // zbarimg ends each symbol with a line break
        return code;
    }
    return "no code in the PDF";
}

InvoiceDraft MealDraft(const std::string& code, const std::string& number, const std::string& amount)
{
    InvoiceDraft d;
    d.FPZL_DM = kind::General;
    d.YS_FP_DM = code;
    d.YS_FP_HM = number;
    d.FKF_MC = "澜州市付款单位";
    d.FKF_ZJHM = "420100199001011234";
    d.KPR = "王五";
    d.HY_DM = "7";
    d.HYMX_DM = "48";
    d.HYMX_MC = "饮食业";
    // Lines are sized to the kind's maxLines, and only the first one is checked and filled.
    d.lines.resize(static_cast<std::size_t>(FindKind(kind::General)->maxLines));
    d.lines[0].checked = true;
    d.lines[0].XM = "餐费";
    d.lines[0].amount = amount;
    return d;
}

std::vector<std::string> KeyOnlineRecords(const std::string& keyPath)
{
    std::vector<std::string> records;
    for (const KeyOnlineEntry& e : ReadKeyFile(LoadKeyFileBytes(keyPath)).online)
        records.push_back(e.kind + " " + e.code + e.number + " " + std::to_string(e.fen) + " " + e.date + " " + e.type);
    return records;
}

std::string IssuedReply(const std::string& request)
{
    std::string reply = request;
    // Every occurrence of each placeholder is replaced; text without placeholders comes back
    // unchanged.
    for (const auto& [placeholder, value] :
         {std::pair{"@KPJL_LSH@", "202612120000009"}, {"@KPJLMX_LSH@", "202612120000019"}, {"@JDDM@", "120260001101"},
          {"@JDHM@", "00000009"}, {"@FWM@", "12345678901234567890"}, {"@CXM@", "20261212000000000009"},
          {"@KP_RQ@", "2026-12-12"}}) {
        // The search restarts from the beginning after each replacement; none of the replacement
        // values contains a placeholder, so the loop ends.
        for (std::size_t at; (at = reply.find(placeholder)) != std::string::npos;)
            reply.replace(at, std::string(placeholder).size(), value);
    }
    return reply;
}

} // namespace kvnt::test
