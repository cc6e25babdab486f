#pragma once
#include <string>
#include <vector>

namespace kvnt {

class AppConfig;
class CertificateReader;
class Clock;
class DataSet;
class ErrorLog;
class HttpClient;
class Prompter;
struct LoginContext;

// How a submission ended.
enum class Delivery { Accepted, Refused, Failed };
// How a request for stock rows (opensubuser, getsinglejc) ended.
enum class StockReply { Stock, Refused, Failed };

// The sub-user and activation commands of one window. Every failure is reported here; error-log
// entries carry the window's tag (its caption + "窗体").
class SubUserLink {
public:
    struct Ports {
        const LoginContext& login;
        const AppConfig& config;
        Prompter& prompter;
        const Clock& clock;
        ErrorLog& log;
        HttpClient& client;
        CertificateReader* certificates;  // full requests while CA use is on
        std::string logTag;
    };

    explicit SubUserLink(Ports ports);

    // Once before a series of exchanges.
    void PrepareClient();
    // A plain POST download into the table, between its two progress lines; the table is closed
    // first, so anything but a packet leaves it empty. False after a connection failure.
    bool Download(const std::string& command, DataSet& target, const std::string& extra = {});
    // submitsubUserjc with the deletion list: the refusal or the confirmation as a progress line.
    Delivery SubmitStock(const DataSet& stock, const std::string& deletionList);
    // savesubusercash: an empty reply confirms; any text is the refusal, shown as a progress line.
    Delivery SubmitAmounts(const DataSet& amounts);
    // opensubuser for the numbers (OpenInvoicing): the switched-on users' stock into `target`.
    StockReply OpenInvoicing(const std::vector<std::string>& numbers, DataSet& target);
    // applyfp (setApplyFPinfo): true when the server answered a text, which is shown.
    // `reportEmpty`: an empty answer shows "申请失败！".
    bool ApplyForMaintenance(bool reportEmpty);
    // getsinglejc (UKeyIsOK): the caller's own stock into `own`; a refusal is shown.
    StockReply UKeyIsOK(DataSet& own);
    // getencryinfo (EncryptForKey): `data`, as the tax key formatted it, encrypted by the bureau for
    // the key `uid` and its random. "" after an empty answer ("加密信息失败！"), a refusal (shown)
    // or a failure.
    std::string EncryptForKey(const std::string& data, const std::string& uid, const std::string& random);

private:
    std::string FullUrl(const std::string& command) const;
    std::string Time() const;
    void Line(const std::string& text) const;

    Ports p_;
};

// 'a','b',...: the list of sub-user numbers opensubuser takes.
std::string QuotedList(const std::vector<std::string>& values);

} // namespace kvnt
