#pragma once
#include "BureauStore.h"

#include <string>

namespace kvnt::bureau {

// A certificate registered from its PEM file: issuer (as the client sends it), tax number and
// serial read from the certificate itself, the PEM kept to check the signatures it makes.
// Throws std::runtime_error for a file that holds no readable certificate.
Certificate CertificateFromPemFile(const std::string& nsrlsh, const std::string& fyhh, const std::string& path);

// Whether `signature` (Base64 text as packets carry it: a bare PKCS#1 signature or a detached
// CMS signature) is a signature of `text` by the certificate `pem` that counts on the bureau's
// day `today` ("yyyy-mm-dd"), by the rule the client checks signatures with.
bool SignatureMatches(const std::string& pem, const std::string& text, const std::string& signature,
                      const std::string& today);

} // namespace kvnt::bureau
