/*
 * Routes secrets between the desktop keyring, when one is installed and answers, and a file store
 * in the program folder. Read prefers the keyring and, when it holds nothing for a key, moves any
 * file copy into it; Write blanks the file entry after each keyring write. ReadSecret adds a
 * one-time move of clear configuration values into whichever store it is given.
 */
#include "foundation/ProgramSecrets.h"

#include "foundation/AppConfig.h"

namespace kvnt {

ProgramSecrets::ProgramSecrets(const AppConfig& config) : file_(config.Dir() + FileSecretStore::FileName) {}

SecretStore* ProgramSecrets::AnsweringKeyring() const
{
    SecretStore* keyring = DesktopKeyring();
    return keyring && keyring->Available() ? keyring : nullptr;
}

std::string ProgramSecrets::Read(const std::string& key)
{
    if (SecretStore* keyring = AnsweringKeyring()) {
        std::string value = keyring->Read(key);
        // Asked again after the read: a keyring that stopped answering during it falls through to
        // the file's value.
        if (keyring->Available()) {
            if (value.empty()) {
                value = file_.Read(key);
                // The file entry is blanked only once the keyring took the value, so a failed
                // keyring write leaves the secret in the file.
                if (!value.empty() && keyring->Write(key, value))
                    file_.Write(key, "");
            }
            return value;
        }
    }
    return file_.Read(key);
}

bool ProgramSecrets::Write(const std::string& key, const std::string& value)
{
    if (SecretStore* keyring = AnsweringKeyring(); keyring && keyring->Write(key, value)) {
        file_.Write(key, "");  // no second copy left behind from a run without the keyring
        return true;
    }
    return file_.Write(key, value);
}

std::string ProgramSecrets::Place() const
{
    if (SecretStore* keyring = AnsweringKeyring())
        return keyring->Place();
    return file_.Place();
}

std::string ReadSecret(SecretStore& secrets, const AppConfig& config, const SecretName& name)
{
    std::string value = secrets.Read(name.key);
    if (!value.empty())
        return value;
    value = config.Read(name.clearKey);
    // The clear value is erased from the configuration only when the store kept it.
    if (!value.empty() && secrets.Write(name.key, value))
        config.Write(name.clearKey, "");
    return value;
}

} // namespace kvnt
