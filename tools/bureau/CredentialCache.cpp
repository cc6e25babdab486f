#include "CredentialCache.h"

#include "PasswordHash.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace kvnt::bureau {

CredentialCache::CredentialCache() : key_(32, '\0')
{
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key_.data()), static_cast<int>(key_.size())) != 1)
        throw std::runtime_error("RAND_bytes failed");
}

std::string CredentialCache::Tag(const std::string& account, const std::string& password,
                                 const std::string& stored) const
{
    // Lengths first, so that no two triples run together into the same bytes.
    std::string message;
    for (const std::string* part : {&account, &password, &stored})
        message += std::to_string(part->size()) + ":" + *part;
    unsigned char tag[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key_.data(), static_cast<int>(key_.size()),
              reinterpret_cast<const unsigned char*>(message.data()), message.size(), tag, &length))
        throw std::runtime_error("HMAC failed");
    return std::string(reinterpret_cast<const char*>(tag), length);
}

bool CredentialCache::Matches(const std::string& account, const std::string& password, const std::string& stored)
{
    const std::string tag = Tag(account, password, stored);
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(mutex_);
        const auto found = verified_.find(tag);
        if (found != verified_.end() && now - found->second < Lifetime)
            return true;
    }
    if (!PasswordHash::Matches(password, stored))
        return false;
    std::lock_guard lock(mutex_);
    if (verified_.size() >= Capacity) {
        std::erase_if(verified_, [&](const auto& entry) { return now - entry.second >= Lifetime; });
        if (verified_.size() >= Capacity)
            verified_.clear();
    }
    verified_[tag] = now;
    return true;
}

} // namespace kvnt::bureau
