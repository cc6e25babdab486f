/*
 * Opens a PKCS#11 token through libp11, logs in to it, and uses its first certificate for reads,
 * signing and verification. Open runs LoadModule, then, unless the chosen slot is still logged in,
 * FindToken and LogIn, then checks the certificate's chain against the CA folder and its remaining
 * days before copying it into cert_, which the reads and Sign rely on. The context, slot array,
 * chosen slot and token certificate are shared state that ReleaseSlots and the destructor tear
 * down. Sign emits detached CMS in Base64 lines; Verify decodes one and leaves the verdict to
 * CmsVerdict.
 */
#include "ca/Pkcs11CaProvider.h"

#include "foundation/ProgramSecrets.h"
#include "foundation/Prompter.h"

#include <openssl/err.h>

namespace kvnt {

namespace {

using CertStackPtr = std::unique_ptr<STACK_OF(X509), decltype([](STACK_OF(X509)* s) {
                                         // The deleter frees each certificate and then the stack,
                                         // matching the owned references CMS_get1_certs returns.
                                         sk_X509_pop_free(s, X509_free);
                                     })>;

std::unique_ptr<BIO, OpenSslFree> TextBio(const std::string& text)
{
    // The memory BIO reads text's buffer in place, so text must outlive the returned BIO.
    std::unique_ptr<BIO, OpenSslFree> bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    if (!bio)
        ThrowOpenSsl("BIO_new_mem_buf");
    return bio;
}

} // namespace

PinLogin PlanPinLogin(bool countLow, bool finalTry, bool locked)
{
    // A locked PIN overrides the other flags; a low count or a final try skips the default PIN so
    // it cannot cost a try. E.g. countLow true, finalTry false, locked false gives AskOnly.
    if (locked)
        return PinLogin::Locked;
    return countLow || finalTry ? PinLogin::AskOnly : PinLogin::DefaultThenAsk;
}

Pkcs11CaProvider::Pkcs11CaProvider(const std::string& programDir, Prompter& prompter,
                                   const AppConfig& config, const Clock& clock)
    : caFolder_(std::filesystem::path(programDir) / "SC" / "ca"), prompter_(prompter), config_(config),
      clock_(clock)
{
}

Pkcs11CaProvider::~Pkcs11CaProvider()
{
    // Without a context nothing was loaded and there are no slots to release.
    if (!context_)
        return;
    // The release call takes context_, so it comes before the module is unloaded and the context
    // freed.
    ReleaseSlots();
    PKCS11_CTX_unload(context_);
    PKCS11_CTX_free(context_);
}

bool Pkcs11CaProvider::Open()
{
    // Clearing first keeps a failed Open from leaving a certificate from an earlier success.
    cert_.reset();
    if (!LoadModule()) {
        prompter_.ShowSystemWarning("读颐信CA证书失败：请确认证书已完整安装");
        return false;
    }
    // A slot still logged in from an earlier Open reuses that search's tokenCert_ and skips the
    // PIN.
    if (!LoggedIn()) {
        if (!FindToken()) {
            prompter_.ShowSystemWarning("读颐信CA证书失败：没有找到证书！");
            return false;
        }
        if (!LogIn())
            return false;
    }
    X509* cert = tokenCert_->x509;
    // The token certificate must chain to the certificates in ProgramDir/SC/ca; any value other
    // than X509_V_OK fails Open.
    if (ChainError(cert, LoadCertificates(caFolder_)) != X509_V_OK) {
        prompter_.ShowSystemWarning("读CA证书失败：证书链错误！");
        return false;
    }
    // DaysLeft shows its own warning when it gives nothing.
    const std::optional<long> daysLeft = DaysLeft(cert, clock_, prompter_);
    if (!daysLeft)
        return false;
    // Zero days left already counts as expired here, whereas the provincial provider accepts zero.
    if (*daysLeft <= 0) {
        prompter_.ShowSystemWarning("CA证书已经过期，请确认本机时间再试一次！");
        return false;
    }
    // cert_ is an owned duplicate, independent of the token certificate that ReleaseSlots drops.
    cert_.reset(X509_dup(cert));
    if (!cert_)
        ThrowOpenSsl("X509_dup");
    return true;
}

bool Pkcs11CaProvider::LoadModule()
{
    if (context_)
        return true;
    context_ = PKCS11_CTX_new();
    if (!context_)
        ThrowOpenSsl("PKCS11_CTX_new");
    // The module path is the ModuleKey setting or DefaultModule; on a load failure the context is
    // freed and nulled, so the next Open tries loading again.
    if (PKCS11_CTX_load(context_, SettingOr(config_, ModuleKey, DefaultModule).c_str()) != 0) {
        ERR_clear_error();
        PKCS11_CTX_free(context_);
        context_ = nullptr;
        return false;
    }
    return true;
}

bool Pkcs11CaProvider::LoggedIn() const
{
    int loggedIn = 0;
    // With no chosen slot the answer is not logged in; the error queue is cleared either way so
    // stale entries don't appear in later OpenSSL errors.
    const bool ok = slot_ && PKCS11_is_logged_in(slot_, 0, &loggedIn) == 0 && loggedIn;
    ERR_clear_error();
    return ok;
}

void Pkcs11CaProvider::ReleaseSlots()
{
    if (slots_)
        PKCS11_release_all_slots(context_, slots_, slotCount_);
    slots_ = nullptr;
    slotCount_ = 0;
    slot_ = nullptr;
    tokenCert_ = nullptr;
}

bool Pkcs11CaProvider::FindToken()
{
    // Any earlier slot list goes back first, so repeated searches don't keep old slots.
    ReleaseSlots();
    if (PKCS11_enumerate_slots(context_, &slots_, &slotCount_) != 0) {
        ERR_clear_error();
        slots_ = nullptr;
        slotCount_ = 0;
        return false;
    }
    for (unsigned int i = 0; i < slotCount_; ++i) {
        PKCS11_SLOT* slot = &slots_[i];
        PKCS11_CERT* certs = nullptr;
        unsigned int count = 0;
        // Slots without a token, with an uninitialised token, or whose token lists no certificate
        // are skipped; the first remaining slot wins with its first certificate.
        if (!slot->token || !slot->token->initialized ||
            PKCS11_enumerate_certs(slot->token, &certs, &count) != 0 || count == 0)
            continue;
        slot_ = slot;
        tokenCert_ = &certs[0];
        break;
    }
    ERR_clear_error();
    return slot_ != nullptr;
}

bool Pkcs11CaProvider::LogIn()
{
    const PKCS11_TOKEN& token = *slot_->token;
    const PinLogin plan = PlanPinLogin(token.userPinCountLow, token.userPinFinalTry, token.userPinLocked);
    if (plan == PinLogin::Locked) {
        prompter_.ShowSystemWarning("读颐信CA证书失败：PIN码已锁定，请与证书颁发机构联系！");
        return false;
    }
    if (plan == PinLogin::DefaultThenAsk) {
        ProgramSecrets secrets(config_);
        const std::string setting = ReadSecret(secrets, config_, CaDefaultPin);
        // An empty stored secret falls back to DefaultPin; a failed default login falls through to
        // asking the user.
        if (PKCS11_login(slot_, 0, (setting.empty() ? DefaultPin : setting).c_str()) == 0)
            return true;
        ERR_clear_error();
    }
    const std::string pin = prompter_.AskInput("请输入CA证书PIN码");
    // An empty answer is a cancelled box; trying it would only use up one of the token's tries.
    const bool ok = !pin.empty() && PKCS11_login(slot_, 0, pin.c_str()) == 0;
    ERR_clear_error();
    if (!ok)
        prompter_.ShowSystemWarning("读颐信CA证书失败：PIN码不正确！");
    return ok;
}

std::string Pkcs11CaProvider::Issuer()
{
    return IssuerText(OpenedCertificate(cert_));
}

std::string Pkcs11CaProvider::TaxId()
{
    return ExtensionText(OpenedCertificate(cert_), TaxIdOid);
}

std::string Pkcs11CaProvider::SerialNumber()
{
    return SerialText(OpenedCertificate(cert_));
}

std::string Pkcs11CaProvider::SubAccount()
{
    return ExtensionText(OpenedCertificate(cert_), TokenSubAccountOid);
}

std::string Pkcs11CaProvider::Sign(const std::string& text)
{
    OpenedCertificate(cert_);
    // The private key is looked up from tokenCert_, so it is the key belonging to the certificate
    // Open checked.
    PKCS11_KEY* tokenKey = PKCS11_find_key(tokenCert_);
    if (!tokenKey)
        ThrowOpenSsl("PKCS11_find_key");
    PkeyPtr key(PKCS11_get_private_key(tokenKey));
    if (!key)
        ThrowOpenSsl("PKCS11_get_private_key");
    auto data = TextBio(text);
    std::unique_ptr<CMS_ContentInfo, OpenSslFree> cms(
        CMS_sign(cert_.get(), key.get(), nullptr, data.get(), CMS_DETACHED | CMS_BINARY | CMS_NOSMIMECAP));
    if (!cms)
        ThrowOpenSsl("CMS_sign");
    unsigned char* der = nullptr;
    const int length = i2d_CMS_ContentInfo(cms.get(), &der);
    if (length <= 0)
        ThrowOpenSsl("i2d_CMS_ContentInfo");
    // The DER buffer belongs to OpenSSL, so it is copied into a string before being freed.
    std::string bytes(reinterpret_cast<char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return Base64Lines(bytes);
}

X509Ptr Pkcs11CaProvider::SignerCertificate(CMS_ContentInfo* cms, CMS_SignerInfo* signer) const
{
    // Certificates carried in the signature are tried first; only when none matches the signer's
    // issuer and serial are the logged-in token's certificates searched.
    CertStackPtr carried(CMS_get1_certs(cms));
    for (int i = 0; i < sk_X509_num(carried.get()); ++i) {
        X509* cert = sk_X509_value(carried.get(), i);
        if (CMS_SignerInfo_cert_cmp(signer, cert) == 0)
            return X509Ptr(X509_dup(cert));
    }
    PKCS11_CERT* certs = nullptr;
    unsigned int count = 0;
    if (slot_ && slot_->token && PKCS11_enumerate_certs(slot_->token, &certs, &count) == 0)
        for (unsigned int i = 0; i < count; ++i)
            if (CMS_SignerInfo_cert_cmp(signer, certs[i].x509) == 0)
                return X509Ptr(X509_dup(certs[i].x509));
    ERR_clear_error();
    return nullptr;
}

CaFunctions::Provider::Verdict Pkcs11CaProvider::Verify(const std::string& text,
                                                        const std::string& signature)
{
    // Anything but detached CMS with exactly one signer gives CannotVerify, since no check was
    // made.
    const CmsPtr cms = ReadDetachedCms(Base64DecodeLenient(signature));
    if (!cms)
        return Verdict::CannotVerify;
    // ReadDetachedCms guarantees a single signer info, so index 0 is that signer.
    const X509Ptr signer = SignerCertificate(cms.get(), sk_CMS_SignerInfo_value(CMS_get0_SignerInfos(cms.get()), 0));
    if (!signer)
        return Verdict::CannotVerify;
    // The CA certificates are reloaded on each call, and the chain is judged at the clock's
    // current time.
    return CmsVerdict(cms.get(), signer.get(), text, LoadCertificates(caFolder_), clock_.Now());
}

} // namespace kvnt
