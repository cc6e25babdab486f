/*
 * Routes each certificate request to a provider chosen from the login's CaKind. Every provider
 * exception or empty result becomes a system warning plus an empty, false or cannot-verify result.
 * CurrentProvider builds the provider lazily and rebuilds it only when CaKind changes, so one
 * provider object, with any token session or parse cache it holds, lives across calls.
 * CaSubAccount, CaSign and CaVerify call CaOpen themselves, while CaIssuer, CaTaxId and
 * CaSerialNumber rely on an earlier successful CaOpen, as CaConsistent arranges.
 */
#include "ca/CaFunctions.h"

#include "ca/CaProvider.h"
#include "ca/Pkcs11CaProvider.h"
#include "ca/ProvincialCaProvider.h"
#include "foundation/Helpers.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"

#include <exception>

namespace kvnt {

namespace {

// One message serves both a tax ID mismatch and a sub-account mismatch.
constexpr const char* Mismatch = "key中的信息与您的基本信息不符，请确认key是否有效！";

std::string IssuerShape(const std::string& issuer)
{
    return Trim(StripIssuerMarks(issuer));
}

} // namespace

CaFunctions::CaFunctions(const LoginContext& login, Prompter& prompter, const AppConfig& config,
                         const Clock& clock)
    : login_(login), prompter_(prompter), config_(config), clock_(clock)
{
}

CaFunctions::~CaFunctions() = default;

CaFunctions::Provider& CaFunctions::CurrentProvider()
{
    const CaProvider kind = login_.CaKind;
    // A cached provider built for another kind is replaced; otherwise the same object serves every
    // call and keeps its opened certificate.
    if (!provider_ || providerKind_ != kind) {
        provider_.reset();  // a token's session ends before another provider starts
        // Only CaProvider::Second selects the token provider; every other kind gets the provincial
        // store.
        if (kind == CaProvider::Second)
            provider_ = std::make_unique<Pkcs11CaProvider>(login_.ProgramDir, prompter_, config_, clock_);
        else
            provider_ = std::make_unique<ProvincialCaProvider>(login_.ProgramDir, prompter_, config_, clock_);
        providerKind_ = kind;
    }
    return *provider_;
}

bool CaFunctions::CaOpen()
{
    try {
        return CurrentProvider().Open();
    } catch (const std::exception& e) {
        // Open reports its own failures and returns false, so an exception here is a library
        // failure, shown with the read-certificate prefix.
        prompter_.ShowSystemWarning(std::string("读CA证书出错：") + e.what());
        return false;
    }
}

// read is a pointer to a Provider member, called on whatever CurrentProvider returns, so the field
// readers share one error path; shape runs inside the try, so its exceptions get the same prefix.
std::string CaFunctions::ReadField(std::string (Provider::*read)(), const char* failurePrefix,
                                   const char* emptyMessage, Shape shape)
{
    std::string value;
    try {
        value = shape((CurrentProvider().*read)());
    } catch (const std::exception& e) {
        prompter_.ShowSystemWarning(failurePrefix + std::string(e.what()));
        return {};
    }
    // An empty field raises no exception but is still a failure, so it gets its own message before
    // "" goes back.
    if (value.empty())
        prompter_.ShowSystemWarning(emptyMessage);
    return value;
}

std::string CaFunctions::CaIssuer()
{
    return ReadField(&Provider::Issuer, "读CA证书Isser失败：", "操作失败：CA证书颁发者空！", IssuerShape);
}

std::string CaFunctions::CaTaxId()
{
    return ReadField(&Provider::TaxId, "读CA证书TaxID失败：", "操作失败：CA证书税号空！", Trim);
}

std::string CaFunctions::CaSerialNumber()
{
    return ReadField(&Provider::SerialNumber, "读CA证书SN失败：", "操作失败：CA证书序列号空！", Trim);
}

std::string CaFunctions::CaSubAccount()
{
    // Opening happens here as well, so on the sub-user path CaConsistent opens the provider twice.
    if (!CaOpen())
        return {};
    return ReadField(&Provider::SubAccount, "读CA分户失败：", "操作失败：CA分户号为空！", Trim);
}

std::string CaFunctions::CaSign(const std::string& text)
{
    if (!CaOpen())
        return {};
    std::string signature;
    try {
        // The provider's exception text is dropped; any failure ends in the single signing warning
        // below.
        signature = CurrentProvider().Sign(text);
    } catch (const std::exception&) {
        signature.clear();
    }
    // Line breaks belong to the signature; only a blank one counts as none.
    if (Trim(signature).empty()) {
        prompter_.ShowSystemWarning("用CA证书签名失败！");
        return {};
    }
    return signature;
}

bool CaFunctions::CaConsistent()
{
    if (!login_.CaEnabled)
        return true;
    // Each read shows its own warning on failure, so these early returns need no message of their
    // own.
    if (!CaOpen() || CaIssuer().empty())
        return false;
    const std::string taxId = CaTaxId();
    if (taxId.empty())
        return false;
    // Only differences that survive NormaliseForCompare on both sides count as a mismatch.
    if (NormaliseForCompare(taxId) != NormaliseForCompare(login_.NSRSBH)) {
        prompter_.ShowSystemWarning(Mismatch);
        return false;
    }
    // Only sub-users are bound to a sub-account, and it must equal FYHH exactly, with no
    // normalisation.
    if (login_.UserKind == LoginKind::SubUser) {
        const std::string subAccount = CaSubAccount();
        if (subAccount.empty())
            return false;
        if (subAccount != login_.FYHH) {
            prompter_.ShowSystemWarning(Mismatch);
            return false;
        }
    }
    // The serial number is only checked for presence; its value is not compared.
    return !CaSerialNumber().empty();
}

int CaFunctions::CaVerify(const std::string& text, const std::string& signature)
{
    // Without a usable certificate nothing was checked: that is "cannot verify", not "invalid".
    if (!CaOpen())
        return static_cast<int>(Provider::Verdict::CannotVerify);
    Provider::Verdict verdict = Provider::Verdict::CannotVerify;
    try {
        verdict = CurrentProvider().Verify(text, signature);
    } catch (const std::exception&) {
        verdict = Provider::Verdict::CannotVerify;
    }
    if (verdict == Provider::Verdict::CannotVerify)
        prompter_.ShowSystemWarning("用CA证书验签出错！");
    // The header's 2, 0 and 1 come straight from SignatureVerdict's underlying values through this
    // cast.
    return static_cast<int>(verdict);
}

} // namespace kvnt
