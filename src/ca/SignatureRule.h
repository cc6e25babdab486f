#pragma once
#include "ca/CaCertificate.h"
#include "foundation/Clock.h"

#include <optional>
#include <string>
#include <vector>

// The one rule by which a CA signature counts, for the client's CaVerify and for the bureau alike:
// it is made over the SHA-256 digest of the text (a weaker digest could be forged), and its
// signer's certificate chains to a trusted certificate and is, with its chain, valid at the moment
// of the check.
namespace kvnt {

enum class SignatureVerdict { Invalid = 0, CannotVerify = 1, Valid = 2 };

using CmsPtr = std::unique_ptr<CMS_ContentInfo, OpenSslFree>;

// A bare PKCS#1 v1.5 signature (its bytes) checked with the key of `signer`; none when that key
// did not make it.
std::optional<SignatureVerdict> Pkcs1Verdict(X509* signer, const std::string& text, const std::string& signature,
                                             const std::vector<X509Ptr>& trusted, const LocalDateTime& at);

// A detached CMS signature with exactly one signer, from its DER bytes; none for anything else.
CmsPtr ReadDetachedCms(const std::string& der);
// The CMS signature checked as made by `signer`: CannotVerify when another certificate made it.
SignatureVerdict CmsVerdict(CMS_ContentInfo* cms, X509* signer, const std::string& text,
                            const std::vector<X509Ptr>& trusted, const LocalDateTime& at);

} // namespace kvnt
