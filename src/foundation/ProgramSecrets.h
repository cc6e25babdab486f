#pragma once
#include "foundation/FileSecretStore.h"

#include <string>

namespace kvnt {

class AppConfig;

// The secrets of one program folder: the desktop's keyring when one is installed and answers;
// else the file BaseSetSecret.ini beside BaseSetInfo.ini, which only the user may read. A secret
// kept in the file while the keyring was away moves into the keyring when it is next read.
class ProgramSecrets : public SecretStore {
public:
    explicit ProgramSecrets(const AppConfig& config);

    std::string Read(const std::string& key) override;
    bool Write(const std::string& key, const std::string& value) override;
    std::string Place() const override;

private:
    SecretStore* AnsweringKeyring() const;

    FileSecretStore file_;
};

// A secret older versions kept in clear in BaseSetInfo.ini: from the store; a clear value still
// in the file moves into the store once and leaves the file.
std::string ReadSecret(SecretStore& secrets, const AppConfig& config, const SecretName& name);

} // namespace kvnt
