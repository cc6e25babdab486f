/*
 * Holds the rules of the login window and keeps the shared LoginContext up to date as the user
 * chooses and logs in. Remembered mode and kind are read from and written back to the
 * configuration. User lists come from the local store. Login first checks the draft, which also
 * sets the URL and save user types in the context, then takes the online path through the gateway
 * or the offline path through the tax key and CA functions, depending on login_.Offline(). Both
 * paths can add the user to the local store through SaveLoadUserToLocal, and faults are logged
 * under one tag.
 */
#include "app/LoginController.h"

#include "app/LoginGateway.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "server/ServerAddress.h"

#include <exception>
#include <utility>

namespace kvnt {

namespace {

// LogFault writes every fault of this controller under this tag.
constexpr const char* ErrorTag = "TFormLoad";

// The configuration keeps the kind one higher than the login record.
std::string KindToConfig(LoginKind kind)
{
    // SubUser maps to "2", TaxOfficer to "3" and Single to "1", the same texts RememberedKind maps
    // back, so ChooseKind(SubUser) followed by RememberedKind() gives SubUser again.
    switch (kind) {
    case LoginKind::SubUser:
        return "2";
    case LoginKind::TaxOfficer:
        return "3";
    case LoginKind::Single:
        break;
    }
    return "1";
}

} // namespace

LoginController::LoginController(LocalStore& store, const AppConfig& config, LoginContext& login,
                                 Prompter& prompter, LoginGateway& gateway, CaFunctions& ca,
                                 const ErrorLog& log, DeviceRegistration registerDevice)
    : store_(store), config_(config), login_(login), prompter_(prompter), gateway_(gateway),
      ca_(ca), log_(log), registerDevice_(std::move(registerDevice))
{
}

void LoginController::StartSession()
{
    // Each session starts as a single user with CA enabled; a later ChooseKind overwrites
    // UserKind.
    login_.UserKind = LoginKind::Single;
    login_.CaEnabled = true;
}

void LoginController::SelectServer()
{
    try {
        // On a store error both URLs are emptied, so no half-chosen server stays in the context;
        // the fault is only logged, not shown.
        SelectServerAddress(store_, login_, prompter_);
    } catch (const StoreError& e) {
        login_.BaseUrl.clear();
        login_.ServerUrl.clear();
        LogFault(e.what());
    }
}

void LoginController::RegisterKeyDeviceOnce()
{
    // Only the exact text "1" skips registration; any other stored text runs it again.
    if (config_.Read(RegisteredKey) == "1")
        return;
    // An empty result means every item was registered; otherwise the returned name is put into the
    // warning.
    const std::string failed = registerDevice_(login_.ProgramDir);
    if (!failed.empty())
        prompter_.ShowWarning("注册" + failed + "失败！请检查该文件是否存在。");
    // Written whatever the outcome: a device that cannot be registered is not retried at every start.
    config_.Write(RegisteredKey, "1");
}

WorkMode LoginController::RememberedMode() const
{
    // Only "1" means offline; an empty or unknown value gives online.
    return config_.Read(ModeKey) == "1" ? WorkMode::Offline : WorkMode::Online;
}

LoginKind LoginController::RememberedKind() const
{
    const std::string kind = config_.Read(KindKey);
    // Any text other than "2" or "3" falls back to Single, the same default KindToConfig writes as
    // "1".
    if (kind == "2")
        return LoginKind::SubUser;
    if (kind == "3")
        return LoginKind::TaxOfficer;
    return LoginKind::Single;
}

void LoginController::ChooseMode(WorkMode mode)
{
    login_.Mode = mode;
    // Writes "1" for offline and "0" for online, the values RememberedMode reads back.
    config_.Write(ModeKey, mode == WorkMode::Offline ? "1" : "0");
}

void LoginController::ChooseKind(LoginKind kind)
{
    login_.UserKind = kind;
    config_.Write(KindKey, KindToConfig(kind));
}

void LoginController::ChooseCa(int index)
{
    // Index 1 picks the second provider; every other index, including 0 or an out-of-range one,
    // picks the provincial one.
    login_.CaKind = index == 1 ? CaProvider::Second : CaProvider::Provincial;
}

std::string LoginController::UserLabel(LoginKind kind)
{
    // Single users and sub-users share the same label; only a tax officer gets a different one.
    return kind == LoginKind::TaxOfficer ? "税收管理员" : "纳税人流水号";
}

bool LoginController::ShowsSubUser(LoginKind kind)
{
    return kind == LoginKind::SubUser;
}

std::vector<std::string> LoginController::LoadNsr(LoginKind kind)
{
    // DISTINCT lists a user once even when several rows store it with different sub-users.
    return Names("SELECT DISTINCT 用户名称 FROM 用户权限表 WHERE 用户类型=:A", KindText(kind), "用户名称");
}

std::vector<std::string> LoginController::LoadUser(const std::string& userName)
{
    // Lists sub-users only from rows stored with user type '1'.
    return Names("SELECT 子用户名 FROM 用户权限表 WHERE 用户名称=:A AND 用户类型='1'", userName,
                 "子用户名");
}

std::vector<std::string> LoginController::Names(const std::string& sql, const std::string& value,
                                                const std::string& column)
{
    // On a store error the fault is logged and the names read so far are returned, so the window
    // gets a partial or empty list instead of an exception.
    std::vector<std::string> names;
    try {
        for (const StoreRow& row : store_.Query(sql, {{":A", value}}))
            names.push_back(row.Text(column));
    } catch (const StoreError& e) {
        LogFault(e.what());
    }
    return names;
}

std::string LoginController::LeaveUserBox(const std::string& text) const
{
    // Officer names and blank entries come back exactly as typed, untrimmed; other entries are
    // trimmed and then padded with zeros to 15 characters.
    const std::string entry = Trim(text);
    if (IsOfficer() || entry.empty())
        return text;
    return PadLeftZeros(entry, 15);
}

std::string LoginController::LeaveSubUserBox(const std::string& text) const
{
    if (IsOfficer() || Trim(text).empty())
        return text;
    // The check trims but the padding uses the untrimmed text: for "12" LastChars receives
    // "0000000012" and keeps its last 8 characters.
    return LastChars("00000000" + text, 8);
}

LoginOutcome LoginController::Login(const LoginDraft& draft)
{
    LoginOutcome outcome;
    // CheckDraft changes the user types in the context even when it reports a failed field.
    outcome.focus = CheckDraft(draft);
    if (outcome.focus != LoginField::None)
        return outcome;
    try {
        // Any std::exception from either path is logged and shown; loggedIn stays false and focus
        // stays None.
        outcome.loggedIn = login_.Offline() ? LoginOffline(draft) : LoginOnline(draft);
    } catch (const std::exception& e) {
        LogFault(e.what());
        prompter_.ShowWarning("登录失败！");
    }
    return outcome;
}

LoginField LoginController::CheckDraft(const LoginDraft& draft)
{
    std::string fieldName = "纳税人流水号";
    // A tax officer gets URL type "4" but SaveUserType is not set, so it keeps its earlier value.
    if (login_.UserKind == LoginKind::TaxOfficer) {
        login_.UrlUserType = "4";
        fieldName = "税务人员名称";
    } else if (login_.UserKind == LoginKind::SubUser) {
        login_.UrlUserType = "1";
        login_.SaveUserType = "3";
    } else {
        login_.UrlUserType = "0";
        login_.SaveUserType = "2";
    }
    // The checks run in the order user, sub-user, password, and the first failure decides the
    // focused box.
    if (Trim(draft.user).empty()) {
        prompter_.ShowWarning("[" + fieldName + "]不能为空，请输入信息！");
        return LoginField::User;
    }
    if (login_.UserKind == LoginKind::SubUser && Trim(draft.subUser).empty()) {
        prompter_.ShowWarning("[分用户]不能为空，请输入信息！");
        return LoginField::SubUser;
    }
    // The trimmed user and the untrimmed password are stored before the password check, so an
    // empty password is also written into the context.
    login_.TypedUserId = Trim(draft.user);
    login_.Password = draft.password;
    if (draft.password.empty()) {
        prompter_.ShowWarning("密码不能为空！");
        return LoginField::Password;
    }
    return LoginField::None;
}

bool LoginController::LoginOnline(const LoginDraft& draft)
{
    OnlineLogin result;
    if (login_.UserKind == LoginKind::TaxOfficer) {
        // An officer login carries no sub-user number.
        login_.FYHH.clear();
        result = gateway_.LoadSWRYForm(login_.TypedUserId, login_.Password);
    } else {
        if (login_.UserKind == LoginKind::SubUser) {
            login_.FYHH = draft.subUser;
            // Before the server is contacted, the key's sub-account must equal the sub-user box as
            // typed; an empty sub-account fails without a message here.
            const std::string subAccount = ca_.CaSubAccount();
            if (subAccount.empty())
                return false;
            if (subAccount != login_.FYHH) {
                prompter_.ShowWarning("key中的信息与您的基本信息不符，请确认key是否有效！");
                return false;
            }
        } else {
            // A single user always logs in with sub-user number "00000001".
            login_.FYHH = "00000001";
        }
        result = gateway_.LoadMainForm(login_.TypedUserId, login_.FYHH, login_.Password);
    }
    // Accepted and LoggedIn both remember the user, even when a key check stopped the login.
    if (result != OnlineLogin::Refused)
        SaveLoadUserToLocal(draft.user, draft.subUser);
    return result == OnlineLogin::LoggedIn;
}

bool LoginController::LoginOffline(const LoginDraft& draft)
{
    if (login_.UserKind == LoginKind::TaxOfficer) {
        prompter_.ShowWarning("税管员不能进行离线操作！");
        return false;
    }
    // Key values are read only after the key opens, and before getNsr fills NSRLSH, FYHH and
    // NSRSBH used by the checks below.
    if (!gateway_.ensureReady())
        return false;
    login_.KeyState = gateway_.getValue("6");
    login_.SSGLY_DM = gateway_.getValue("8");
    login_.ServerDate = gateway_.getUkeyTime(8);
    if (!gateway_.getNsr()) {
        prompter_.ShowWarning("从ukey获取纳税人基本信息失败！");
        return false;
    }
    // Compares the trimmed typed user id with the serial number read from the key.
    if (login_.TypedUserId != login_.NSRLSH) {
        prompter_.ShowWarning("纳税人流水号不正确！");
        return false;
    }
    // Only sub-users get the sub-user and certificate checks; a single user passes once the serial
    // number matches.
    if (login_.UserKind == LoginKind::SubUser) {
        if (draft.subUser != login_.FYHH) {
            prompter_.ShowWarning("分用户号不正确,请您确认是否插入正确的ukey！");
            return false;
        }
        if (!CheckOfflineCertificate())
            return false;
    }
    SaveLoadUserToLocal(draft.user, draft.subUser);
    return true;
}

bool LoginController::CheckOfflineCertificate()
{
    // The tax number is read from an opened certificate; nothing has opened it yet offline.
    if (!ca_.CaOpen())
        return false;
    // An empty tax id or an empty sub-account fails without a message here; only mismatches are
    // shown.
    const std::string taxId = ca_.CaTaxId();
    if (taxId.empty())
        return false;
    const std::string subAccount = ca_.CaSubAccount();
    if (subAccount.empty())
        return false;
    if (taxId != login_.NSRSBH) {
        prompter_.ShowWarning("您输入的纳税人识别号不正确！");
        return false;
    }
    if (subAccount != login_.FYHH) {
        prompter_.ShowWarning("您输入的分用户账号不正确！");
        return false;
    }
    return true;
}

void LoginController::SaveLoadUserToLocal(const std::string& user, const std::string& subUser)
{
    // Reads every row and compares in code; a row with the same user, sub-user and kind text means
    // the user is already stored, so nothing is inserted twice.
    for (const StoreRow& row : store_.Query("SELECT * FROM 用户权限表")) {
        if (row.Text("用户名称") == user && row.Text("子用户名") == subUser &&
            row.Text("用户类型") == KindText(login_.UserKind))
            return;
    }
    // Store errors are not caught here; on the Login path they reach Login's catch.
    store_.Exec("INSERT INTO 用户权限表(用户名称,子用户名,用户类型) VALUES(:A,:A1,:A2)",
                {{":A", user}, {":A1", subUser}, {":A2", KindText(login_.UserKind)}});
}

bool LoginController::IsOfficer() const
{
    return login_.UserKind == LoginKind::TaxOfficer;
}

void LoginController::LogFault(const std::string& what) const
{
    log_.Write(ErrorTag, what);
}

} // namespace kvnt
