/*
 * Answers the local API's requests for the session's user, each as a reply ready for the wire.
 * Issue treats a draft as a one-invoice batch under a digest of the user and its idempotency key,
 * so a key already issued is answered from the local store; a new draft is parsed, checked by
 * Ready and run through BatchIssuing, whose outcome IssueReply turns into a status. List, Find and
 * Pdf need only the local store, Void and Red share Processing, and Stock shows the session's
 * grids, or the key's own offline.
 */
#include "cli/InvoiceApi.h"

#include "aftercare/InvoiceLookup.h"
#include "cli/AftercareCommands.h"
#include "cli/ApiMessages.h"
#include "cli/CliSession.h"
#include "cli/DraftFile.h"
#include "cli/PrintCommand.h"
#include "foundation/DataSet.h"
#include "foundation/LocalStore.h"
#include "invoicing/BatchFile.h"
#include "invoicing/BatchIssuing.h"
#include "invoicing/BatchLedger.h"
#include "values/InvoiceKind.h"
#include "printing/InvoicePrinter.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/OfflineStock.h"
#include "printing/InvoiceArchive.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace kvnt::cli {
namespace {

using Json = nlohmann::ordered_json;
using Result = BatchOutcome::Result;

// Shared title of the problems for an invoice not issued (Refused, Failed and the fall-through of
// IssueReply); the detail carries the reason.
constexpr const char* NotIssuedTitle = "发票未开具";
// The user's invoice by its machine-printed code and number.
constexpr const char* NamedInvoiceSql =
    "SELECT * FROM 网络发票开票记录主表 WHERE 发票种类代码=:kind AND 机打发票代码=:code AND 机打发票号码=:no"
    " AND 纳税人流水号=:nsr AND 分用户号=:fyhh";

// The stored row read through RecordFromStoreRow, with the kind's name added as FP_MC and JEXX
// written by PlainFen; keys keep this order because Json is ordered_json.
Json InvoiceJsonOf(const StoreRow& row)
{
    const InvoiceRecord r = RecordFromStoreRow(row);
    return {{"KPJL_LSH", r.KPJL_LSH}, {"FPZL_DM", r.FPZL_DM},   {"FP_MC", KindName(r.FPZL_DM)},
            {"YS_FP_DM", r.YS_FP_DM}, {"YS_FP_HM", r.YS_FP_HM}, {"JD_FP_DM", r.JD_FP_DM},
            {"JD_FP_HM", r.JD_FP_HM}, {"CXM", r.CXM},           {"KP_RQ", r.KP_RQ},
            {"JEXX", PlainFen(r.JEXX)}, {"FPZT", r.FPZT},       {"FKF_MC", r.FKF_MC},
            {"KPR", r.KPR},           {"YCW_FP_DM", r.YCW_FP_DM}, {"YCW_FP_HM", r.YCW_FP_HM},
            {"ZF_YY", r.ZF_YY}};
}

// Built from the same three columns Stored(InvoiceName) matches on, so a client can request the
// invoice back with it; used as the Location of a 201.
std::string PathOf(const StoreRow& row)
{
    return "/v1/invoices/" + row.Text("发票种类代码") + "/" + row.Text("机打发票代码") + "/" + row.Text("机打发票号码");
}

// The kind of an invoice name the key's stock view shows ("" for none).
std::string KindCodeOf(const std::string& name)
{
    for (const InvoiceKind& kind : InvoiceKinds())
        if (kind.Issuable() && kind.name == name)
            return std::string(kind.code);
    return {};
}

// The rows of the stock and limit grids: the kind's code and name, the texts, and the amounts
// with two decimals.
Json GridJson(const DataSet& grid, std::initializer_list<const char*> texts, std::initializer_list<const char*> amounts)
{
    Json rows = Json::array();
    for (std::size_t row = 0; row < grid.RowCount(); ++row) {
        // A row without FPZL_DM takes its code from its name through KindCodeOf; a row without
        // FP_MC takes its name from KindName of its code.
        std::string kind = grid.Text(row, "FPZL_DM");
        const std::string name = grid.Text(row, "FP_MC").empty() ? KindName(kind) : grid.Text(row, "FP_MC");
        if (kind.empty())
            kind = KindCodeOf(name);
        Json out{{"FPZL_DM", kind}, {"FP_MC", name}};
        for (const char* column : texts)
            out[column] = grid.Text(row, column);
        for (const char* column : amounts)
            out[column] = PlainFen(FenOrZero(grid.Text(row, column)));
        rows.push_back(std::move(out));
    }
    return rows;
}

// The body must be a JSON object with exactly one member, a text reason: {"reason":"wrong buyer"}
// passes, while {"reason":3} or {"reason":"x","by":"y"} throws, as does a reason of only spaces
// and tabs.
std::string VoidReason(const std::string& body)
{
    Json request;
    try {
        request = Json::parse(body);
    } catch (const Json::exception& e) {
        throw std::runtime_error(std::string("请求不是有效的JSON：") + e.what());
    }
    if (!request.is_object() || request.size() != 1 || !request.contains("reason") || !request["reason"].is_string())
        throw std::runtime_error("请求必须是只有作废原因reason（文本）的JSON对象");
    const std::string reason = request["reason"].get<std::string>();
    if (reason.find_first_not_of(" \t") == std::string::npos)
        throw std::runtime_error("作废原因reason不能为空");
    return reason;
}

// A file of its own for a PDF to be drawn into, removed with the object.
class TempPdf {
public:
    // mkstemps fills the six X before the four-character suffix ".pdf" and creates the file, so
    // the name is unique; only the descriptor is closed, leaving the empty file for the writer.
    TempPdf() : path_((std::filesystem::temp_directory_path() / "kvnt-api-XXXXXX.pdf").string())
    {
        const int fd = ::mkstemps(path_.data(), 4);
        if (fd < 0)
            throw std::runtime_error(std::string("不能建立临时文件：") + std::strerror(errno));
        ::close(fd);
    }
    // The error_code keeps a failed removal from throwing out of the destructor.
    ~TempPdf()
    {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    TempPdf(const TempPdf&) = delete;
    TempPdf& operator=(const TempPdf&) = delete;
    const std::string& Path() const { return path_; }
    std::string Bytes() const
    {
        std::ifstream in(path_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

private:
    std::string path_;
};

} // namespace

InvoiceApi::InvoiceApi(CliSession& session, ApiMessages& messages, bool offline)
    : s_(session), messages_(messages), offline_(offline)
{
}

// Looks only among the invoices of the logged-in taxpayer and sub-user, so one user's request
// never finds another's invoice; the first matching row is taken.
std::optional<StoreRow> InvoiceApi::Stored(const InvoiceName& name)
{
    auto rows = s_.store.Query(NamedInvoiceSql, {{":kind", name.kind}, {":code", name.code}, {":no", name.number},
                                                 {":nsr", s_.login.NSRLSH}, {":fyhh", s_.login.FYHH}});
    return rows.empty() ? std::nullopt : std::optional<StoreRow>(std::move(rows.front()));
}

std::optional<StoreRow> InvoiceApi::Stored(const std::string& kpjlLsh)
{
    auto rows = s_.store.Query("SELECT * FROM 网络发票开票记录主表 WHERE 开票记录流水号=:lsh", {{":lsh", kpjlLsh}});
    return rows.empty() ? std::nullopt : std::optional<StoreRow>(std::move(rows.front()));
}

std::optional<ApiReply> InvoiceApi::Ready(bool issuing)
{
    // Messages left by earlier requests are dropped, so a refusal below carries only what the
    // refresh and the readiness check said; only issuing checks key or offline readiness.
    messages_.Take();
    if (s_.Refresh() != Done)
        return ProblemReply(502, "找不到网络发票的服务器主机，请确认网络畅通及访问方式正确！", messages_.Take());
    if (issuing && !(offline_ ? s_.OfflineReady() : s_.KeyReady()))
        return ProblemReply(503, "现在不能开票", messages_.Take());
    messages_.Take();  // what the work says next is its own
    return std::nullopt;
}

ApiReply InvoiceApi::InvoiceReply(int status, const std::string& kpjlLsh)
{
    // The answer is read back from the local store, not from the outcome; a row missing there
    // after a successful outcome is a 500 with the serial as detail.
    const std::optional<StoreRow> row = Stored(kpjlLsh);
    if (!row)
        return ProblemReply(500, "本地数据库中找不到发票", kpjlLsh);
    ApiReply reply = JsonReply(status, InvoiceJsonOf(*row));
    if (status == 201)
        reply.headers.emplace_back("Location", PathOf(*row));
    return reply;
}

ApiReply InvoiceApi::Issue(const std::string& key, const std::string& body)
{
    // Each key is a batch of its own: a digest that no file's bytes give, read alone. Users that
    // share the program folder each have their own keys: one's key never answers another's invoice.
    BatchFile request{Sha256Hex("kvnt serve Idempotency-Key\n" + s_.login.NSRLSH + "\n" + s_.login.FYHH + "\n" + key), {}};
    // Content is the digest of the raw body, so the same draft sent again with other spacing
    // counts as a different request and gets a 409 under a used key.
    BatchInvoice& invoice = request.invoices.emplace_back();
    invoice.id = key;
    invoice.content = Sha256Hex(body);
    {
        // The ledger lives only in this block, so it is gone before parsing and issuing begin.
        const BatchLedger ledger(s_.store, request.digest);
        const BatchLedger::Entry* earlier = ledger.Find(key);
        // A refused request issued nothing and holds no NO.: its key may carry the corrected draft.
        if (earlier && earlier->state != BatchLedger::State::Refused && earlier->content != invoice.content)
            return ProblemReply(409, "幂等键已用于另一张发票", "同一个Idempotency-Key只能用于同一个开票请求");
        // Answered from the local store, also while the bureau cannot be reached.
        if (earlier && earlier->state == BatchLedger::State::Issued) {
            BatchOutcome before;
            before.result = Result::IssuedBefore;
            before.kpjlLsh = earlier->kpjlLsh;
            return IssueReply(before);
        }
    }
    try {
        invoice.draft = ParseDraft(body);
        ResolveCustomer(invoice.draft, s_.store);
    } catch (const std::exception& e) {
        return ProblemReply(400, "开票草稿不正确", e.what());
    }
    // Readiness is checked only here, so replays and bad drafts are answered without a refresh.
    if (std::optional<ApiReply> refused = Ready(true))
        return *refused;
    NotPrintingInvoicePrinter printer;
    // The batch holds one invoice, so front() is its outcome; nothing is printed, a PDF being
    // fetched through Pdf.
    return IssueReply(BatchIssuing(s_.BatchPortsOf(offline_, printer), request).Run({}, {}).front());
}

ApiReply InvoiceApi::IssueReply(const BatchOutcome& outcome)
{
    // A replayed key gives IssuedBefore, answered 201 like a new invoice plus Idempotent-Replayed:
    // true; Unknown is 504, its title asking for a retry with the same key.
    switch (outcome.result) {
    case Result::Issued:
        return InvoiceReply(201, outcome.kpjlLsh);
    case Result::IssuedBefore: {
        ApiReply reply = InvoiceReply(201, outcome.kpjlLsh);
        reply.headers.emplace_back("Idempotent-Replayed", "true");
        return reply;
    }
    case Result::Refused:
        return ProblemReply(422, NotIssuedTitle, outcome.reason);
    case Result::Failed:
        return ProblemReply(502, NotIssuedTitle, outcome.reason);
    case Result::Unknown:
        return ProblemReply(504, "开票结果尚未与服务器核对，请稍后用同一个Idempotency-Key重试", outcome.reason);
    case Result::NotStored:
        return ProblemReply(500, "发票已开具，尚未存入本地数据库", outcome.reason);
    case Result::NotReached:
        break;
    }
    return ProblemReply(500, NotIssuedTitle);
}

// Both dates are included; the kind condition and its parameter are added only for a non-empty
// kind, and ordering by date then serial fixes the order within a day.
ApiReply InvoiceApi::List(const std::string& from, const std::string& to, const std::string& kind)
{
    std::string sql = "SELECT * FROM 网络发票开票记录主表 WHERE 纳税人流水号=:nsr AND 分用户号=:fyhh AND 开票日期>=:from"
                      " AND 开票日期<=:to";
    StoreParams params{{":nsr", s_.login.NSRLSH}, {":fyhh", s_.login.FYHH}, {":from", from}, {":to", to}};
    if (!kind.empty()) {
        sql += " AND 发票种类代码=:kind";
        params.push_back({":kind", kind});
    }
    Json invoices = Json::array();
    for (const StoreRow& row : s_.store.Query(sql + " ORDER BY 开票日期, 开票记录流水号", params))
        invoices.push_back(InvoiceJsonOf(row));
    return JsonReply(200, {{"invoices", std::move(invoices)}});
}

ApiReply InvoiceApi::Find(const InvoiceName& name)
{
    const std::optional<StoreRow> row = Stored(name);
    if (!row)
        return ProblemReply(404, "无此发票");
    return JsonReply(200, InvoiceJsonOf(*row));
}

ApiReply InvoiceApi::Pdf(const InvoiceName& name)
{
    const std::optional<StoreRow> row = Stored(name);
    if (!row)
        return ProblemReply(404, "无此发票");
    // The file outlives WriteInvoicePdf and Bytes, and is removed once the reply is built and pdf
    // leaves scope.
    const TempPdf pdf;
    WriteInvoicePdf(s_.store, s_.config, s_.prompter, s_.login, row->Text("开票记录流水号"), pdf.Path());
    return {200, "application/pdf", pdf.Bytes(),
            {{"Content-Disposition", "inline; filename=\"" + archive::FileName(name.code, name.number) + "\""}}};
}

ApiReply InvoiceApi::Void(const InvoiceName& name, const std::string& body)
{
    std::string reason;
    try {
        reason = VoidReason(body);
    } catch (const std::exception& e) {
        return ProblemReply(400, "作废请求不正确", e.what());
    }
    return Processing(name, ProcessingMode::Void, reason);
}

ApiReply InvoiceApi::Red(const InvoiceName& name)
{
    return Processing(name, ProcessingMode::RedLetter, "");
}

ApiReply InvoiceApi::Processing(const InvoiceName& name, ProcessingMode mode, const std::string& reason)
{
    const bool voiding = mode == ProcessingMode::Void;
    const std::optional<StoreRow> row = Stored(name);
    // An unknown invoice is 404 even offline; offline then refuses with 409 before Ready refreshes
    // anything.
    if (!row)
        return ProblemReply(404, "无此发票");
    if (offline_)
        return ProblemReply(409, "离线开票时不能作废或开具红字发票，请在线处理");
    if (std::optional<ApiReply> refused = Ready(false))
        return *refused;
    const std::string kpjlLsh = row->Text("开票记录流水号");
    NotPrintingInvoicePrinter printer;
    const Processed done = Process(s_, mode, kpjlLsh, reason, printer);
    switch (done.exit) {
    case Done:
        // Voiding answers the same invoice, re-read in its new state, with 200; a red letter
        // answers the new invoice from done.outcome with 201 and its Location.
        return voiding ? InvoiceReply(200, kpjlLsh) : InvoiceReply(201, done.outcome.kpjlLsh);
    case NotStored:
        return ProblemReply(500, "税务局已处理，尚未存入本地数据库", messages_.Take());
    case OutcomeUnknown:
        return ProblemReply(504, "处理结果尚未与服务器核对", messages_.Take());
    default:
        return ProblemReply(422, voiding ? "发票未作废" : "红字发票未开具", messages_.Take());
    }
}

ApiReply InvoiceApi::Stock()
{
    if (std::optional<ApiReply> refused = Ready(false))
        return *refused;
    DataSet keyStock, keyLimits;
    // Offline, the key's NsrHdxx is read into the session and LoadOfflineStockView builds both
    // grids from it; online, the session's downloaded grids are used as they are.
    if (offline_) {
        s_.key->getNsrHdxx(s_.session.ClientlxNsrHdxx);
        LoadOfflineStockView(*s_.key, s_.session.ClientlxNsrHdxx, keyStock, keyLimits, s_.log);
    }
    const DataSet& stock = offline_ ? keyStock : s_.session.ClientDSNSRJC;
    const DataSet& limits = offline_ ? keyLimits : s_.session.ClientDSNSRXKJE;
    return JsonReply(200, {{"stock", GridJson(stock, {"FP_DM", "QSHM", "ZZHM", "SL"}, {})},
                           {"limits", GridJson(limits, {}, {"KKJE", "DZZD_JE"})}});
}

} // namespace kvnt::cli
