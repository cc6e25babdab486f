/*
 * Carries the sub-user requests to the server. Each request builds its URL from the login with
 * RequestBuilder, sends it through the client, decodes the reply and turns it into a Delivery, a
 * StockReply, a flag or text. Progress and refusals reach the user through the prompter as lines
 * stamped with the clock's time. Exceptions go to the error log under the window's tag or, for key
 * encryption, under KeyLogTag. An empty URL means the builder declined and has shown why, so
 * nothing is sent. Activation and KeyLoading call PrepareClient before their requests so the
 * client carries the proxy setup.
 */
#include "stock/SubUserLink.h"

#include "foundation/Clock.h"
#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "server/DataPacket.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"
#include "server/RequestBuilder.h"

#include <exception>

namespace kvnt {
namespace {

constexpr const char* Loading = "★正在下载发票结存信息，请稍后...！  --";
constexpr const char* Loaded = "★结存信息下载成功！  --";
constexpr const char* Confirmed = "分配结存信息确认成功";
// The key steps log under their unit's name whichever window runs them.
constexpr const char* KeyLogTag = "UFYHsetuser ";

// A packet's rows into the table; false, with the table closed, for anything else.
bool Load(const std::string& bytes, DataSet& target)
{
    // Closed first so a failed read leaves no old rows, and closed again after a failure to drop
    // anything partly read.
    target.Close();
    if (ReadOneTablePacket(bytes, target))
        return true;
    target.Close();
    return false;
}

} // namespace

std::string QuotedList(const std::vector<std::string>& values)
{
    std::string list;
    for (const std::string& value : values)
        list += (list.empty() ? "'" : ",'") + value + "'";
    return list;
}

SubUserLink::SubUserLink(Ports ports) : p_(std::move(ports)) {}

void SubUserLink::PrepareClient()
{
    ApplyProxySetup(p_.client, p_.config);
}

std::string SubUserLink::Time() const
{
    return DateTimeText(p_.clock.Now());
}

// The time is appended, so the message constants end with -- to lead into it.
void SubUserLink::Line(const std::string& text) const
{
    p_.prompter.InfoLine(text + Time());
}

std::string SubUserLink::FullUrl(const std::string& command) const
{
    const LoginContext& l = p_.login;
    // Full carries the certificate reader; Download's Plain request is built without one.
    return RequestBuilder(l, p_.prompter, p_.clock, p_.certificates)
        .Full({l.ServerUrl, l.NSRLSH, l.FYHH, l.UrlUserType, command, l.Password});
}

bool SubUserLink::Download(const std::string& command, DataSet& target, const std::string& extra)
{
    const LoginContext& l = p_.login;
    target.Close();
    Line(Loading);
    const std::string url = RequestBuilder(l, p_.prompter, p_.clock)
                                .Plain({l.ServerUrl, l.NSRLSH, l.FYHH, l.UrlUserType, command, l.Password});
    // The builder declined and has shown why; the target stays closed and true is returned.
    if (url.empty())
        return true;
    try {
        Load(p_.client.PostText(url + extra, ""), target);
    } catch (const ConnectionError& e) {
        reply::ReportConnectionFailure(p_.prompter, p_.clock, e);
        p_.log.Write(p_.logTag, e.what());
        return false;
    }
    Line(Loaded);
    return true;
}

Delivery SubUserLink::SubmitStock(const DataSet& stock, const std::string& deletionList)
{
    const std::string packet = WriteOneTablePacket(stock, "T_FP_NSRJC", "insert", p_.prompter);
    // An empty packet skips the URL, so both cases end as Failed.
    const std::string url = packet.empty() ? std::string() : FullUrl("submitsubUserjc");
    if (url.empty())
        return Delivery::Failed;
    try {
        const std::string text = reply::Decode(p_.client.PostText(url + QueryParam("DelID", deletionList), packet));
        // Only a reply that IsRefusal recognises is refused; any other text, empty included,
        // counts as accepted.
        if (reply::IsRefusal(text)) {
            Line(text);
            return Delivery::Refused;
        }
    } catch (const std::exception& e) {
        Line("发送分用户结存信息失败！");
        p_.log.Write(p_.logTag, e.what());
        return Delivery::Failed;
    }
    Line(Confirmed);
    return Delivery::Accepted;
}

Delivery SubUserLink::SubmitAmounts(const DataSet& amounts)
{
    const std::string packet = WriteOneTablePacket(amounts, "T_KVNT_FYHMX", "update", p_.prompter);
    const std::string url = packet.empty() ? std::string() : FullUrl("savesubusercash");
    if (url.empty())
        return Delivery::Failed;
    try {
        const std::string text = reply::Decode(p_.client.PostText(url, packet));
        // Unlike SubmitStock, any non-empty reply here is a refusal and is shown as a line.
        if (!text.empty()) {
            Line(text);
            return Delivery::Refused;
        }
    } catch (const ConnectionError& e) {
        reply::ReportConnectionFailure(p_.prompter, p_.clock, e);
        p_.log.Write(p_.logTag, e.what());
        return Delivery::Failed;
    } catch (const std::exception& e) {
        p_.log.Write(p_.logTag, e.what());
        return Delivery::Failed;
    }
    Line(Confirmed);
    return Delivery::Accepted;
}

StockReply SubUserLink::OpenInvoicing(const std::vector<std::string>& numbers, DataSet& target)
{
    const std::string url = FullUrl("opensubuser");
    if (url.empty())
        return StockReply::Failed;
    try {
        // The numbers go as one quoted list, encoded by QueryParam.
        const std::string bytes = p_.client.Get(url + QueryParam("subuserID", QuotedList(numbers)));
        const std::string text = reply::Decode(bytes);
        if (reply::IsRefusal(text)) {
            p_.prompter.ShowInfo(text);
            return StockReply::Refused;
        }
        // The packet is read from the raw bytes, not the decoded text; an empty or unreadable
        // reply falls through to the failure message.
        if (!text.empty() && Load(bytes, target))
            return StockReply::Stock;
    } catch (const std::exception& e) {
        Line("开通分用户开票功能发生异常！");
        p_.log.Write(p_.logTag, e.what());
        return StockReply::Failed;
    }
    p_.prompter.ShowInfo("开票功能激活失败！");
    return StockReply::Failed;
}

bool SubUserLink::ApplyForMaintenance(bool reportEmpty)
{
    const std::string url = FullUrl("applyfp");
    if (url.empty())
        return false;
    std::string text;
    try {
        text = reply::Decode(p_.client.Get(url));
    } catch (const ConnectionError& e) {
        reply::ReportConnectionFailure(p_.prompter, p_.clock, e);
        p_.log.Write(p_.logTag, e.what());
        return false;
    } catch (const std::exception& e) {
        p_.log.Write(p_.logTag, e.what());
        return false;
    }
    // Any non-empty reply is shown and counts as a successful application.
    if (text.empty()) {
        if (reportEmpty)
            p_.prompter.ShowInfo("申请失败！");
        return false;
    }
    p_.prompter.ShowInfo(text);
    return true;
}

StockReply SubUserLink::UKeyIsOK(DataSet& own)
{
    const std::string url = FullUrl("getsinglejc");
    if (url.empty())
        return StockReply::Failed;
    try {
        const std::string bytes = p_.client.Get(url);
        const std::string text = reply::Decode(bytes);
        if (reply::IsRefusal(text)) {
            p_.prompter.ShowInfo(text);
            return StockReply::Refused;
        }
        // An unreadable packet is Failed without a message of its own; ActivateSubUserKey then
        // shows 激活失败！.
        return !text.empty() && Load(bytes, own) ? StockReply::Stock : StockReply::Failed;
    } catch (const ConnectionError& e) {
        reply::ReportConnectionFailure(p_.prompter, p_.clock, e);
        p_.log.Write(p_.logTag, e.what());
    } catch (const std::exception& e) {
        p_.log.Write(p_.logTag, e.what());
    }
    return StockReply::Failed;
}

std::string SubUserLink::EncryptForKey(const std::string& data, const std::string& uid, const std::string& random)
{
    const std::string url = FullUrl("getencryinfo");
    if (url.empty())
        return {};
    try {
        // The formatted text goes both as the DataStr parameter and as the body, with the key's
        // UID and random beside it.
        const std::string text = reply::Decode(p_.client.PostText(
            url + QueryParam("DataStr", data) + QueryParam("EnKey", uid) + QueryParam("Random", random), data));
        // An empty reply and a refusal are shown and end with an empty result; only other text is
        // returned as the encrypted answer KeyLoading passes to the key.
        if (text.empty())
            p_.prompter.ShowInfo("加密信息失败！");
        else if (reply::IsRefusal(text))
            p_.prompter.ShowInfo(text);
        else
            return text;
    } catch (const ConnectionError& e) {
        reply::ReportConnectionFailure(p_.prompter, p_.clock, e);
        p_.log.Write(KeyLogTag, e.what());
    } catch (const std::exception& e) {
        p_.log.Write(KeyLogTag, e.what());
    }
    return {};
}

} // namespace kvnt
