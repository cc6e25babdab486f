#pragma once
#include <map>
#include <optional>
#include <string>

namespace kvnt::bureau {

// One request as the handlers see it: query values decoded from percent-encoded GBK to UTF-8.
class BureauRequest {
public:
    // The query part of the request target (after "?"). Fails, with the reason in `error`, on a
    // broken percent escape, a repeated parameter, or a value that is not GBK or holds a NUL,
    // which no text column can keep.
    static std::optional<BureauRequest> Decode(const std::string& query, std::string& error);
    // The request's body; a `text` body is GBK text without a NUL, like the values. False, with
    // the reason in `error`, for one that is not.
    bool TakeBody(std::string body, bool text, std::string& error);

    bool Has(const std::string& name) const { return values_.count(name) != 0; }
    // "" when absent.
    std::string Value(const std::string& name) const;
    const std::string& Body() const { return body_; }

private:
    std::map<std::string, std::string> values_;
    std::string body_;
};

// Bytes of a percent-encoded text ("+" stays "+": the client encodes a blank as %20).
std::optional<std::string> PercentDecode(const std::string& text);

} // namespace kvnt::bureau
