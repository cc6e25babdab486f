#pragma once
#include "foundation/SecretStore.h"

#include <set>
#include <string>

namespace kvnt {

// Secrets in the desktop's keyring (Secret Service). Every answer is remembered, so the keyring
// is asked at most once per key and never again once it failed to answer: the proxy setup reads
// the password before every exchange and must not wait there. Without an answer it holds
// nothing; ProgramSecrets then keeps the secrets in their file.
class KeyringSecretStore : public SecretStore {
public:
    static constexpr const char* Service = "kvnt";
    static constexpr int DefaultWaitMs = 3000;

    explicit KeyringSecretStore(int waitMs = DefaultWaitMs);

    std::string Read(const std::string& key) override;
    bool Write(const std::string& key, const std::string& value) override;
    std::string Place() const override { return "系统密钥环"; }
    // False once the keyring failed to answer.
    bool Available() const override { return keyringAnswers_; }

private:
    int waitMs_;
    bool keyringAnswers_ = true;
    MemorySecretStore known_;
    std::set<std::string> knownKeys_;
};

// Vemra's start-up: the desktop's keyring, asked once here so that no exchange later waits
// for it, becomes the first place of the program's secrets.
void InstallDesktopKeyring();

} // namespace kvnt
