#pragma once
#include "BureauStore.h"

#include <optional>
#include <string>

namespace kvnt::bureau {

// What `publish` is given: a new program and its version, optionally an upgrade program and
// the schema version it brings, and the Ed25519 private key (PEM) that signs them.
struct PublishOptions {
    std::string program;
    std::string version;
    std::string dbm;
    std::string dbmVersion;
    std::string signKey;
};

// Published updates live in the state folder, below update/: program/V/newKVNT and
// dbm/V/KVNTdbm, each with its signed manifest (".manifest" and ".manifest.sig": name, version,
// size and SHA-256) and, for clients of earlier releases, the signature of its bytes alone
// (".sig"). updateversion offers the last published ones to older clients under the prefix
// BaseUrl + "/update/program/V/" (or ".../dbm/V/").
class UpdatePublisher {
public:
    explicit UpdatePublisher(BureauStore& store);

    // Signs and stores the files and makes them the offered versions. Throws
    // std::runtime_error (the state unchanged) when a file, a version or the key is unfit.
    void Publish(const PublishOptions& options);

    // The stored file for a request below BaseUrl + "/update/", or none.
    std::optional<std::string> FileFor(const std::string& kind, const std::string& version,
                                       const std::string& name) const;

private:
    BureauStore& store_;
};

} // namespace kvnt::bureau
