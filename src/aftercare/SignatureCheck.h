#pragma once
#include "aftercare/AftercarePorts.h"

#include <functional>
#include <optional>
#include <string>

namespace kvnt {

// What identifies the invoice whose signature is fetched.
struct SignatureQuery {
    std::string kind;       // FPZL_DM
    std::string code;       // 12 characters
    std::string number;     // 8 characters
    std::string queryFlag;  // "1" machine-printed code and number, "0" printed NO.
};

// The CA signature check without its widgets: a scan gives the invoice, getsign fetches its
// signed text and signature, CaVerify checks them.
class SignatureCheck {
public:
    // Result texts go to `result` (the window's result memo).
    SignatureCheck(AftercarePorts ports, std::function<void(const std::string&)> result)
        : p_(ports), result_(std::move(result))
    {
    }

    // A scanned code (bytes from the scanner): 180 characters the long form, anything else the
    // verification form. Nothing after a result line when the scan cannot be read.
    std::optional<SignatureQuery> ReadScan(const std::string& scannedBytes);

    enum class Field { None, Kind, Code, Number };
    // "信息提取": the checks (their warnings), then getsign. Returns the field to focus after a
    // refused check.
    Field Fetch(const SignatureQuery& query);
    bool Fetched() const { return fetched_; }
    // Any change of the inputs discards what was fetched.
    void Discard() { fetched_ = false; }
    // "CA验签": the result text, appended to the result memo.
    void Verify();

private:
    void Result(const std::string& text) const;
    AftercarePorts p_;
    std::function<void(const std::string&)> result_;
    bool fetched_ = false;
    std::string signedText_, signature_;
};

} // namespace kvnt
