/*
 * Turns a raw query string into a map of UTF-8 names and values. Each &-separated pair is
 * percent-decoded to bytes, checked for NUL, converted from GBK and rejected if its name repeats.
 * The first failure stops decoding and fills the error text. A body can be attached afterwards.
 */
#include "BureauRequest.h"

#include "foundation/TextCodec.h"

#include <stdexcept>

namespace kvnt::bureau {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// GBK text as UTF-8, nothing for bytes that are not.
std::optional<std::string> GbkText(const std::string& gbk)
{
    try {
        // Only std::runtime_error from the converter becomes nothing; any other exception still
        // propagates.
        return GbkToUtf8(gbk);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> PercentDecode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after the %: "%4" at the end fails, while "%41" gives
        // byte 0x41.
        if (i + 2 >= text.size())
            return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::optional<BureauRequest> BureauRequest::Decode(const std::string& query, std::string& error)
{
    BureauRequest request;
    std::size_t start = 0;
    // An empty query gives a request with no values. A trailing & yields an empty pair that is
    // skipped, after which start passes the end and the loop stops.
    while (start <= query.size() && !query.empty()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty())
            continue;
        const std::size_t eq = pair.find('=');
        const auto rawName = PercentDecode(pair.substr(0, eq));
        // A pair without = keeps its whole text as the name and gets an empty value.
        const auto rawValue = PercentDecode(eq == std::string::npos ? std::string() : pair.substr(eq + 1));
        if (!rawName || !rawValue) {
            error = "请求格式错误：参数编码不正确！";
            return std::nullopt;
        }
        if (rawName->find('\0') != std::string::npos || rawValue->find('\0') != std::string::npos) {
            error = "请求格式错误：参数含有空字符！";
            return std::nullopt;
        }
        const std::optional<std::string> name = GbkText(*rawName);
        const std::optional<std::string> value = GbkText(*rawValue);
        if (!name || !value) {
            error = "请求格式错误：参数不是GBK文字！";
            return std::nullopt;
        }
        // Duplicates are judged after GBK decoding, so two spellings that decode to the same name
        // also count as repeated.
        if (!request.values_.emplace(*name, *value).second) {
            error = "请求格式错误：参数" + *name + "重复！";
            return std::nullopt;
        }
    }
    return request;
}

bool BureauRequest::TakeBody(std::string body, bool text, std::string& error)
{
    if (text && (body.find('\0') != std::string::npos || !GbkText(body))) {
        error = "请求格式错误：数据不是GBK文字！";
        return false;
    }
    // The body is kept as raw bytes; a text body is only checked as GBK, not converted.
    body_ = std::move(body);
    return true;
}

std::string BureauRequest::Value(const std::string& name) const
{
    auto it = values_.find(name);
    return it == values_.end() ? std::string() : it->second;
}

} // namespace kvnt::bureau
