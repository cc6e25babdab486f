#pragma once
#include "foundation/SecretStore.h"

#include <set>
#include <string>

namespace kvnt {

// Secrets in the desktop's keyring (Secret Service). Where no keyring answers, a secret is
// kept for the running program only. Every answer is remembered, so the keyring is asked
// at most once per key and never again once it failed to answer: the proxy setup reads
// the password before every exchange and must not wait there.
class KeyringSecretStore : public SecretStore {
public:
    static constexpr const char* Service = "kvnt";
    static constexpr int DefaultWaitMs = 3000;

    explicit KeyringSecretStore(int waitMs = DefaultWaitMs);

    std::string Read(const std::string& key) override;
    void Write(const std::string& key, const std::string& value) override;

    // False once the keyring failed to answer: secrets then last for this run only.
    bool KeyringAnswers() const { return keyringAnswers_; }

private:
    int waitMs_;
    bool keyringAnswers_ = true;
    MemorySecretStore known_;
    std::set<std::string> knownKeys_;
};

// Vemra's start-up: the proxy password from now on lives in the keyring store, read once
// here so that no exchange later waits for the keyring.
void InstallKeyringProxySecrets();

} // namespace kvnt
