/*
 * Holds an in-memory secret store and the process-wide keyring slot, which DesktopKeyring reads
 * and SetDesktopKeyring replaces.
 */
#include "foundation/SecretStore.h"

namespace kvnt {

std::string MemorySecretStore::Read(const std::string& key)
{
    const auto found = values_.find(key);
    return found == values_.end() ? std::string() : found->second;
}

bool MemorySecretStore::Write(const std::string& key, const std::string& value)
{
    values_[key] = value;
    return true;
}

namespace {

SecretStore*& InstalledKeyring()
{
    // A function-local static, so the slot is nullptr before any installer runs; it only holds the
    // pointer and never deletes the store.
    static SecretStore* keyring = nullptr;
    return keyring;
}

} // namespace

SecretStore* DesktopKeyring()
{
    return InstalledKeyring();
}

void SetDesktopKeyring(SecretStore* keyring)
{
    InstalledKeyring() = keyring;
}

} // namespace kvnt
