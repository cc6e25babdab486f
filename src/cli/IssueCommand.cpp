#include "cli/IssueCommand.h"

#include "aftercare/CaFunctions.h"
#include "app/LoginController.h"
#include "app/OnlineLoginGateway.h"
#include "cli/DraftFile.h"
#include "cli/PrintCommand.h"
#include "cli/StderrPrompter.h"
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/ProgramDir.h"
#include "invoicing/IndustryList.h"
#include "invoicing/InvoiceKind.h"
#include "invoicing/InvoicePrinter.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/Journal.h"
#include "invoicing/PageInput.h"
#include "invoicing/Reconciliation.h"
#include "invoicing/ReplySpool.h"
#include "invoicing/StockDownload.h"
#include "server/HttpClient.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace kvnt::cli {
namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("草稿文件无法读取：" + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A missing database is created at the current schema, as the client does at its first start.
void OpenDatabase(LocalStore& store, const std::string& programDir, const AppConfig& config, const Clock& clock)
{
    const std::string path = programDir + LocalStore::FileName;
    if (!std::filesystem::exists(path))
        CreateDatabase(programDir, config, clock, RegisterKeyDevice);
    store.Open(path);
}

// What the page would have filled in by itself: the first free NO., the detailed industry's
// name, and a real-estate line amount of area times price.
void CompleteDraft(InvoiceDraft& draft, const InvoiceSession& session, LocalStore& store, Prompter& prompter)
{
    if (Trim(draft.YS_FP_DM).empty() && Trim(draft.YS_FP_HM).empty()) {
        const std::string first = session.FirstNumber(draft.FPZL_DM, prompter);
        draft.YS_FP_DM = first.substr(0, std::min<std::size_t>(first.size(), CodeLength));
        draft.YS_FP_HM = first.size() > CodeLength ? first.substr(CodeLength) : std::string();
    }
    if (!draft.HYMX_DM.empty()) {
        for (const Industry& detail : DetailedIndustries(store, draft.HY_DM))
            if (detail.key == draft.HYMX_DM)
                draft.HYMX_MC = detail.name;
        if (draft.HYMX_MC.empty())
            draft.HYMX_DM.clear();  // not a choice the page offers: the check reports it
    }
    for (DraftLine& line : draft.lines) {
        if (line.checked && Trim(line.amount).empty() && !line.JZMJ.empty() && !line.DJ.empty())
            line.amount = AreaTimesPrice(line.JZMJ, line.DJ).value_or("");
    }
}

nlohmann::ordered_json FieldsJson(const DataSet& table, std::size_t row)
{
    nlohmann::ordered_json out;
    for (std::size_t c = 0; c < table.Columns().size(); ++c)
        out[table.Columns()[c].name] = table.Text(row, c);
    return out;
}

// The issued invoice with the record's field names; money as two-decimal texts, exact.
std::string IssuedJson(const InvoiceKind& kind, const IssueOutcome& outcome)
{
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(kind));
    AppendRecord(main, outcome.issued);
    nlohmann::ordered_json out = FieldsJson(main, 0);
    out["lines"] = nlohmann::ordered_json::array();
    for (const InvoiceDetailLine& line : outcome.lines)
        out["lines"].push_back(FieldsJson(detail, AppendLine(detail, kind, line)));
    return out.dump(2);
}

int ExitOf(IssueResult result)
{
    switch (result) {
    case IssueResult::Issued:
    case IssueResult::KeyRefused:
        return IssuedAndStored;
    case IssueResult::StoreFailed:
    case IssueResult::Blocked:
        return NotStored;
    case IssueResult::Unknown:
    case IssueResult::Held:
        return OutcomeUnknown;
    default:
        return NotIssued;
    }
}

} // namespace

int RunIssue(const IssueOptions& options, const std::string& executablePath)
{
    StderrPrompter prompter(options.yes);
    InvoiceDraft draft;
    try {
        draft = ParseDraft(ReadFile(options.draftFile));
    } catch (const std::exception& e) {
        std::cerr << "kvnt: " << e.what() << std::endl;
        return UsageError;
    }
    if (!options.home.empty())
        setenv("KVNT_HOME", options.home.c_str(), 1);
    LoginContext& login = CurrentLogin();
    login.ProgramDir = ResolveProgramDir(executablePath);
    const AppConfig config(login.ProgramDir);
    const SystemClock clock;
    ErrorLog log(login.ProgramDir, clock);
    LocalStore store;
    try {
        OpenDatabase(store, login.ProgramDir, config, clock);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: 本地数据库无法打开：" << e.what() << std::endl;
        return NotIssued;
    }
    ReplayJournal(store, log, clock, prompter);
    if (!ReplySpool(store.Path()).Empty()) {
        std::cerr << "kvnt: 有已开具的发票未能存入本地数据库（已另存在数据库旁），补存之前不能开票。" << std::endl;
        return NotStored;
    }

    CaFunctions ca(login, prompter, config, clock);
    OnlineLoginGateway gateway(login, config, prompter, clock);
    LoginController controller(store, config, login, prompter, gateway, ca, log, RegisterKeyDevice);
    controller.StartSession();
    controller.SelectServer();
    login.Mode = "0";
    login.UserKind = options.subUser.empty() ? "0" : "1";
    const LoginDraft credentials{controller.LeaveUserBox(options.user), controller.LeaveSubUserBox(options.subUser),
                                 options.password};
    if (!controller.Login(credentials).loggedIn)
        return NotIssued;

    InvoiceSession session;
    HttpClient& client = SharedHttpClient();
    ResetIndustryFlags(store);
    if (!StockDownload(login, config, prompter, clock, client)
             .GetFpSpInfo(session, login.NSRLSH, login.FYHH, login.Password)
             .connected)
        return NotIssued;
    Reconciliation({login, config, store, prompter, clock, log, client, ca}).SettleAll();
    MarkIndustriesFromLimits(store, log, session.ClientDSNSRXKJE);
    CompleteDraft(draft, session, store, prompter);
    KindLimitState limits;
    session.LoadKindLimits(limits, draft.FPZL_DM);

    NotPrintingInvoicePrinter printer;
    NoKeyRecorder keys;
    IssuingTransaction transaction({login, config, store, session, prompter, clock, log, client, ca, printer, keys});
    const IssueOutcome outcome = transaction.Issue(draft, limits);
    const int exit = ExitOf(outcome.result);
    if (exit != IssuedAndStored)
        return exit;
    std::cout << IssuedJson(*FindKind(draft.FPZL_DM), outcome) << std::endl;
    if (options.pdfFile.empty())
        return IssuedAndStored;
    try {
        WriteInvoicePdf(store, config, prompter, login, outcome.issued.KPJL_LSH, options.pdfFile);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: 发票已开具，PDF未能写出：" << e.what() << std::endl;
        return PdfNotWritten;
    }
    return IssuedAndStored;
}

} // namespace kvnt::cli
