/*
 * Fetches, at the hall's start and in a fixed order on the shared HttpClient, the stock
 * (getfpspinfo) and the limits (getfpspkinfo) into the session's two datasets, then the advert
 * picture text (getfppicinfo). Each step is announced with a timestamped info line. An exception
 * at any step ends the walk, so later steps do not run and connected stays false. The free
 * functions work on the local store's industry tables: ResetIndustryFlags clears every flag, and
 * MarkIndustriesFromLimits sets the flags named in the general kind's XHHYDM.
 */
#include "invoicing/StockDownload.h"

#include "foundation/Clock.h"
#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"
#include "server/DataPacket.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"
#include "server/RequestBuilder.h"

#include <exception>
#include <stdexcept>

namespace kvnt {
namespace {

constexpr const char* StockLoading = "★正在下载发票结存信息，请稍后...！  --";
constexpr const char* StockLoaded = "★结存信息下载成功！  --";
constexpr const char* LimitsLoading = "★正在下载发票金额信息，请稍后...！  --";
constexpr const char* LimitsLoaded = "★金额信息下载成功！  --";
constexpr const char* PicturesLoading = "★正在下载广告图片信息，请稍后...！  --";
constexpr const char* PicturesLoaded = "★正在下载广告图片信息！  --";
constexpr const char* IndustryLogTag = "UnitConnDataSet";
constexpr const char* IndustryLogSuffix = "执行sql异常，：";

// The dataset is closed before each load, so that anything but a packet leaves it empty.
void Load(DataSet& target, const std::string& reply)
{
    target.Close();
    if (!ReadOneTablePacket(reply, target))
        target.Close();
}

void MarkIndustry(LocalStore& store, const std::string& record)
{
    // Example: "0101A01B02" marks industry code "0101" and its details "01" and "02". The
    // runtime_error thrown below is caught in MarkIndustriesFromLimits.
    const std::size_t a = record.find('A');
    if (a == std::string::npos)
        throw std::runtime_error("行业记录缺少分隔符A：" + record);
    const std::string code = Trim(record.substr(0, a));
    store.Exec("UPDATE 行业代码表 SET 选用标记='1' WHERE 行业代码=:A", {{":A", code}});
    for (const std::string& detail : SplitText(record.substr(a + 1), 'B'))
        store.Exec("UPDATE 行业明细表 SET 有效标记='1' WHERE 行业标记=:A AND 行业代码=:A1",
                   {{":A", code}, {":A1", Trim(detail)}});
}

} // namespace

StockDownload::StockDownload(const LoginContext& login, const AppConfig& config, Prompter& prompter,
                             const Clock& clock, HttpClient& client)
    : login_(login), config_(config), prompter_(prompter), clock_(clock), client_(client)
{
}

void StockDownload::Line(const char* text)
{
    // Every status line ends with the current date and time from the injected clock.
    prompter_.InfoLine(text + DateTimeText(clock_.Now()));
}

// "" without sending when the request cannot be built (the builder has said why).
std::string StockDownload::Post(const std::string& command, const std::string& userId, const std::string& fyhh,
                                const std::string& password)
{
    // A new builder is made for each post; an empty URL means it refused to build one.
    const std::string url =
        RequestBuilder(login_, prompter_, clock_).Plain({login_.ServerUrl, userId, fyhh, login_.UrlUserType, command,
                                                         password});
    return url.empty() ? std::string() : client_.PostText(url, "");
}

StockDownloadOutcome StockDownload::GetFpSpInfo(InvoiceSession& session, const std::string& userId,
                                                const std::string& fyhh, const std::string& password)
{
    StockDownloadOutcome outcome;
    try {
        // The proxy setting is applied once, before the first of the three posts.
        ApplyProxySetup(client_, config_);
        Line(StockLoading);
        Load(session.ClientDSNSRJC, Post("getfpspinfo", userId, fyhh, password));
        Line(StockLoaded);

        Line(LimitsLoading);
        const std::string limits = Post("getfpspkinfo", userId, fyhh, password);
        Line(LimitsLoaded);
        Load(session.ClientDSNSRXKJE, limits);

        Line(PicturesLoading);
        // The reply is only decoded and kept here; the hall loads the pictures from it.
        outcome.pictureReply = reply::Decode(Post("getfppicinfo", userId, fyhh, password));
        Line(PicturesLoaded);
        // Set only after all three posts have returned; a failure at any step skips it.
        outcome.connected = true;
    } catch (const ConnectionError& error) {
        // A ConnectionError is reported from its details. Any other exception prints the failure
        // lines, chosen by whether the client's browser proxy was in use.
        reply::ReportConnectionFailure(prompter_, clock_, error);
    } catch (const std::exception&) {
        // Any other failure of the exchanges ends the hall the same way.
        for (const std::string& line : reply::ConnectionFailureLines(clock_, client_.browserProxyInUse))
            prompter_.InfoLine(line);
    }
    return outcome;
}

void ResetIndustryFlags(LocalStore& store)
{
    // No WHERE clause, so every row of both tables is cleared.
    store.Exec("UPDATE 行业代码表 SET 选用标记='0'");
    store.Exec("UPDATE 行业明细表 SET 有效标记='0'");
}

void MarkIndustriesFromLimits(LocalStore& store, ErrorLog& log, const DataSet& limits)
{
    std::string list;
    for (std::size_t row = 0; row < limits.RowCount(); ++row) {
        // Only the first row of the general kind is read; the XHHYDM of other kinds is ignored.
        if (limits.Text(row, "FPZL_DM") == kind::General) {
            list = Trim(limits.Text(row, "XHHYDM"));
            break;
        }
    }
    if (list.empty())
        return;
    try {
        // The first record that throws stops the loop; records before it stay marked.
        for (const std::string& record : SplitText(list, 'C'))
            MarkIndustry(store, record);
    } catch (const std::exception& error) {
        log.Write(IndustryLogTag, error.what(), IndustryLogSuffix);
    }
}

} // namespace kvnt
