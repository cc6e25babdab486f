#pragma once
#include <string>

namespace kvnt::cli {

// The secret a caller of the local API shows as "Authorization: Bearer TOKEN": new at every
// start, kept in the program folder's file api-token, which only its owner may read, for the
// business systems of the same account to read; the file goes when the server ends.
class ApiToken {
public:
    static constexpr const char* FileName = "api-token";

    // A new random token written to the folder's file in place of the last one. Throws
    // std::runtime_error when there is no randomness or the file cannot be written.
    explicit ApiToken(const std::string& programDir);
    ~ApiToken();
    ApiToken(const ApiToken&) = delete;
    ApiToken& operator=(const ApiToken&) = delete;

    // The value of an Authorization header carries this token, compared in constant time.
    bool Accepts(const std::string& authorization) const;

private:
    std::string path_;
    std::string token_;
};

} // namespace kvnt::cli
