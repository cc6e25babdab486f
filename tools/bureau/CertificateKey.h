#pragma once
#include "BureauStore.h"

#include <string>
#include <vector>

namespace kvnt::bureau {

// A certificate registered from its PEM file: issuer (as the client sends it), tax number and
// serial read from the certificate itself, the PEM kept to check the signatures it makes.
// Throws std::runtime_error for a file that holds no readable certificate.
Certificate CertificateFromPemFile(const std::string& nsrlsh, const std::string& fyhh, const std::string& path);

// The CA certificates of a PEM file, each as PEM: what the bureau trusts signers to chain to.
// Throws std::runtime_error for a file without one, or with a certificate that is no CA.
std::vector<std::string> CaCertificatesFromPemFile(const std::string& path);

// Whether `signature` (Base64 text as packets carry it: a bare PKCS#1 signature or a detached
// CMS signature) is a signature of `text` by the certificate `pem` that counts by the rule the
// client checks signatures with (SignatureRule.h), the trusted certificates being the CA
// certificates `trusted` (PEM), on `date` ("yyyy-mm-dd").
bool SignatureHolds(const std::string& pem, const std::vector<std::string>& trusted, const std::string& date,
                    const std::string& text, const std::string& signature);

} // namespace kvnt::bureau
