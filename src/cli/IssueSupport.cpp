/*
 * Supports the issuing commands: a CommandSession sets up the login context for a program folder,
 * then the configuration, log, CA and tax key made from it, which OpenDatabase and Login use.
 * OpenProgramDatabase creates the database file when absent before opening it; CompleteDraft fills
 * what a draft may leave out, reading the open store; IssuedJson turns an issue outcome into
 * indented JSON of the record and its lines.
 */
#include "cli/IssueSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/DataSet.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/ProgramDir.h"
#include "invoicing/IndustryList.h"
#include "invoicing/InvoiceKind.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/PageInput.h"
#include "invoicing/Stock.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <sstream>

namespace kvnt::cli {
namespace {

nlohmann::ordered_json FieldsJson(const DataSet& table, std::size_t row)
{
    nlohmann::ordered_json out;
    for (std::size_t c = 0; c < table.Columns().size(); ++c)
        out[table.Columns()[c].name] = table.Text(row, c);
    return out;
}

} // namespace

namespace {

// A non-empty home replaces any KVNT_HOME for the whole process (setenv's last argument 1); an
// empty one leaves the environment as it is. The reference returned is the process's current
// login.
LoginContext& HomeLogin(const std::string& home, const std::string& executablePath)
{
    if (!home.empty())
        setenv("KVNT_HOME", home.c_str(), 1);
    LoginContext& login = CurrentLogin();
    login.ProgramDir = ResolveProgramDir(executablePath);
    return login;
}

} // namespace

CommandSession::CommandSession(const std::string& home, const std::string& executablePath, Prompter& prompter)
    : login(HomeLogin(home, executablePath)), config(login.ProgramDir), log(login.ProgramDir, clock),
      ca(login, prompter, config, clock),
      key(MakeProgramTaxKey(login.ProgramDir, config, clock, log, login, prompter)), prompter_(prompter)
{
}

// A database that cannot be opened is reported on stderr and answered false instead of throwing.
bool CommandSession::OpenDatabase()
{
    try {
        OpenProgramDatabase(store, login.ProgramDir, config, clock);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "kvnt: 本地数据库无法打开：" << e.what() << std::endl;
        return false;
    }
}

// Session start and server choice run before the user boxes are left and the login tried; UserKind
// is "0" without a sub-user and "1" with one.
bool CommandSession::Login(const std::string& mode, const std::string& user, const std::string& subUser,
                           const std::string& password)
{
    OnlineLoginGateway gateway(login, config, prompter_, clock, key.get());
    LoginController controller(store, config, login, prompter_, gateway, ca, log, RegisterKeyDevice);
    controller.StartSession();
    controller.SelectServer();
    login.Mode = mode;
    login.UserKind = subUser.empty() ? "0" : "1";
    const LoginDraft credentials{controller.LeaveUserBox(user), controller.LeaveSubUserBox(subUser), password};
    return controller.Login(credentials).loggedIn;
}

std::string ReadDraftFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("草稿文件无法读取：" + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void OpenProgramDatabase(LocalStore& store, const std::string& programDir, const AppConfig& config, const Clock& clock)
{
    // The two texts are joined as they stand, with no separator added.
    const std::string path = programDir + LocalStore::FileName;
    if (!std::filesystem::exists(path))
        CreateDatabase(programDir, config, clock, RegisterKeyDevice);
    store.Open(path);
}

void CompleteDraft(InvoiceDraft& draft, LocalStore& store, const std::function<std::string()>& firstNumber)
{
    // Only when code and number are both blank after trimming is the first number asked for and
    // split: a text of CodeLength+8 characters gives a code of CodeLength characters and an
    // 8-character number; one of CodeLength or fewer gives no number.
    if (Trim(draft.YS_FP_DM).empty() && Trim(draft.YS_FP_HM).empty()) {
        const std::string first = firstNumber();
        draft.YS_FP_DM = first.substr(0, std::min<std::size_t>(first.size(), CodeLength));
        draft.YS_FP_HM = first.size() > CodeLength ? first.substr(CodeLength) : std::string();
    }
    // The name of the matching detailed industry of HY_DM is copied in, the last match winning;
    // with no name the code is cleared.
    if (!draft.HYMX_DM.empty()) {
        for (const Industry& detail : DetailedIndustries(store, draft.HY_DM))
            if (detail.key == draft.HYMX_DM)
                draft.HYMX_MC = detail.name;
        if (draft.HYMX_MC.empty())
            draft.HYMX_DM.clear();  // not a choice the page offers: the check reports it
    }
    for (DraftLine& line : draft.lines) {
        // A checked line with no amount but with area and price gets their product, or stays empty
        // when AreaTimesPrice gives none.
        if (line.checked && Trim(line.amount).empty() && !line.JZMJ.empty() && !line.DJ.empty())
            line.amount = AreaTimesPrice(line.JZMJ, line.DJ).value_or("");
    }
}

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

} // namespace kvnt::cli
