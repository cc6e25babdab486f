#pragma once
#include "aftercare/AftercarePorts.h"

#include <string>
#include <utility>
#include <vector>

namespace kvnt {

// One after-care command to the bureau: the request URL with the command's own parameters,
// the proxy setup and the exchange. Each caller reports the outcome with its own texts.
class BureauCall {
public:
    enum class Shape { Full, Plain };
    enum class UserType { Url, Save };
    using Params = std::vector<std::pair<std::string, std::string>>;

    struct Result {
        enum class Status { NotBuilt, Failed, Replied };
        Status status = Status::NotBuilt;
        std::string raw;             // the reply bytes (GBK) when Replied
        std::string error;           // Failed: what went wrong, for the error log
        bool browserProxy = false;   // Failed through the desktop's proxy
        bool Replied() const { return status == Status::Replied; }
    };

    BureauCall(AftercarePorts ports, std::string command, Shape shape, UserType type = UserType::Url);

    // The URL with the parameters appended; "" when it must not be sent (the reason shown).
    std::string Url(const Params& params) const;
    // Proxy setup, then GET (no body) or POST; connection failures come back as Failed.
    Result Get(const std::string& url) const;
    Result Post(const std::string& url, const std::string& body) const;

    // "■找不到网络发票…" (or the text given) with the time, and the proxy note when it applies.
    void ReportFailure(const Result& result, const std::string& text) const;

private:
    Result Send(const std::string& url, const std::string* body) const;

    AftercarePorts p_;
    std::string command_;
    Shape shape_;
    UserType type_;
};

// The reply as text; "" when its bytes are no GBK.
std::string ReplyText(const std::string& raw);
// "★" and "■" lines carry the date and time at their end.
std::string Timed(const std::string& text, const Clock& clock);

} // namespace kvnt
