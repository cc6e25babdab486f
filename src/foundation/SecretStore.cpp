#include "foundation/SecretStore.h"

namespace kvnt {

std::string MemorySecretStore::Read(const std::string& key)
{
    const auto found = values_.find(key);
    return found == values_.end() ? std::string() : found->second;
}

void MemorySecretStore::Write(const std::string& key, const std::string& value)
{
    values_[key] = value;
}

namespace {

SecretStore*& InstalledSecrets()
{
    static SecretStore* store = nullptr;
    return store;
}

} // namespace

SecretStore& ProxySecrets()
{
    static MemorySecretStore memory;
    SecretStore* store = InstalledSecrets();
    return store ? *store : memory;
}

void SetProxySecrets(SecretStore* store)
{
    InstalledSecrets() = store;
}

} // namespace kvnt
