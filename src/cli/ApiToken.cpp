/*
 * Makes a new random bearer token for each run of the local API and keeps it in a file of the
 * program folder. The file is written to a temporary path and renamed into place, and the
 * destructor removes it. Accepts parses an Authorization value as a case-insensitive "Bearer"
 * scheme followed by the token, and compares the token without stopping at the first difference.
 */
#include "cli/ApiToken.h"

#include "foundation/HexText.h"
#include "foundation/PrivateFiles.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kvnt::cli {
namespace {

constexpr int TokenBytes = 32;

std::string RandomToken()
{
    unsigned char bytes[TokenBytes];
    if (RAND_bytes(bytes, TokenBytes) != 1)
        throw std::runtime_error("没有可用的随机数，不能生成接口令牌");
    // The random bytes are handed out only in hex text form.
    return ToHex(std::string(reinterpret_cast<const char*>(bytes), TokenBytes));
}

// Written whole beside the file and renamed over it: a reader never sees half a token.
void WritePrivately(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".new";
    // The temporary file is made private before anything is written into it.
    MakePrivateFile(temp, true);
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text << '\n';
    out.close();
    std::error_code ec;
    // The comma expression renames the file first and then tests its error code; on any failure
    // the temporary file is removed before throwing.
    if (out.fail() || (std::filesystem::rename(temp, path, ec), ec)) {
        std::filesystem::remove(temp, ec);
        throw std::runtime_error("不能写入接口令牌文件：" + path);
    }
}

bool SchemeIsBearer(const std::string& scheme)
{
    // Only the offered scheme is lowered, so "Bearer", "BEARER" and "bearer" all match.
    static const std::string bearer = "bearer";
    return scheme.size() == bearer.size() &&
           std::equal(scheme.begin(), scheme.end(), bearer.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

ApiToken::ApiToken(const std::string& programDir) : path_(programDir + FileName), token_(RandomToken())
{
    WritePrivately(path_, token_);
}

ApiToken::~ApiToken()
{
    std::error_code ec;
    std::filesystem::remove(path_, ec);
}

bool ApiToken::Accepts(const std::string& authorization) const
{
    const std::size_t space = authorization.find(' ');
    if (space == std::string::npos || !SchemeIsBearer(authorization.substr(0, space)))
        return false;
    // Any number of spaces after the scheme are skipped, but trailing ones are not, so "Bearer
    // TOKEN " fails on its length.
    const std::size_t start = authorization.find_first_not_of(' ', space);
    const std::string offered = start == std::string::npos ? std::string() : authorization.substr(start);
    // The length of the token is no secret; its characters are compared without an early end.
    return offered.size() == token_.size() && CRYPTO_memcmp(offered.data(), token_.data(), token_.size()) == 0;
}

} // namespace kvnt::cli
