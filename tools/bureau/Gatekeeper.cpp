#include "Gatekeeper.h"

namespace kvnt::bureau {
namespace {

constexpr const char* SingleUserNumber = "00000001";
constexpr const char* WrongPassword = "密码错误！";

bool IsSubUserType(const std::string& type)
{
    return type == "1" || type == "3";
}

} // namespace

std::string Gatekeeper::MissingParameters(const BureauRequest& request)
{
    std::string missing;
    auto need = [&](const char* name) {
        if (request.Value(name).empty())
            missing += (missing.empty() ? "" : "、") + std::string(name);
    };
    need("usertype");
    need("userid");
    if (IsSubUserType(request.Value("usertype")))
        need("strFYH");
    need("password");
    need("command");
    return missing;
}

std::variant<Caller, std::string> Gatekeeper::Admit(const BureauRequest& request, const CommandEntry& entry)
{
    const std::string type = request.Value("usertype");
    if (type.size() != 1 || type[0] < '0' || type[0] > '4')
        return std::string("用户类型不正确！");
    if (entry.needsFullRequest && !request.Has("safeid"))
        return std::string("该指令需要CA证书信息，请使用完整的请求！");
    auto admitted = type == "4" ? AdmitOfficer(request, entry) : AdmitTaxpayer(request);
    if (auto* caller = std::get_if<Caller>(&admitted); caller && request.Has("safeid")) {
        std::string refusal = CheckCertificate(request, *caller);
        if (!refusal.empty())
            return refusal;
    }
    return admitted;
}

std::variant<Caller, std::string> Gatekeeper::AdmitOfficer(const BureauRequest& request, const CommandEntry& entry)
{
    auto officer = store_.FindOfficer(request.Value("userid"));
    if (!officer)
        return Unknown("用户不存在！");
    if (std::string refusal = CheckPassword("officer:" + officer->userName, request.Value("password"),
                                            officer->passwordHash);
        !refusal.empty())
        return refusal;
    if (entry.taxpayersOnly)
        return std::string("税务人员不能使用该功能！");
    Caller caller;
    caller.userType = "4";
    caller.officer = std::move(officer);
    return caller;
}

std::variant<Caller, std::string> Gatekeeper::AdmitTaxpayer(const BureauRequest& request)
{
    const std::string type = request.Value("usertype");
    auto taxpayer = store_.FindTaxpayer(request.Value("userid"));
    if (!taxpayer)
        return Unknown("用户不存在！");
    const bool subUser = IsSubUserType(type);
    if (subUser && !taxpayer->hasSubUsers)
        return std::string("该纳税人没有分用户，请以单用户登录！");
    if (!subUser && taxpayer->hasSubUsers)
        return std::string("该纳税人使用分用户，请以分用户登录！");
    auto user = store_.FindUser(taxpayer->nsrlsh, subUser ? request.Value("strFYH") : SingleUserNumber);
    if (!user)
        return Unknown(subUser ? "分用户不存在！" : "用户不存在！");
    if (std::string refusal =
            CheckPassword("user:" + user->nsrlsh + "/" + user->fyhh, request.Value("password"), user->passwordHash);
        !refusal.empty())
        return refusal;
    Caller caller;
    caller.userType = type;
    caller.taxpayer = std::move(taxpayer);
    caller.user = std::move(user);
    return caller;
}

// Guessing names counts against the address, as guessing passwords does.
std::string Gatekeeper::Unknown(const std::string& refusal)
{
    throttle_.Failed("", address_);
    return refusal;
}

// A throttled login is refused as a wrong password: the refusal tells nothing of the lock.
std::string Gatekeeper::CheckPassword(const std::string& account, const std::string& password,
                                      const std::string& stored)
{
    if (!throttle_.Admits(account, address_))
        return WrongPassword;
    if (!credentials_.Matches(account, password, stored)) {
        throttle_.Failed(account, address_);
        return WrongPassword;
    }
    throttle_.Succeeded(account);
    return {};
}

// The client sends the certificate's issuer, tax number and serial with every full request;
// a sub-user's certificate must also have been issued for that sub-user.
std::string Gatekeeper::CheckCertificate(const BureauRequest& request, const Caller& caller)
{
    const std::string issuer = request.Value("caissuer");
    const std::string taxNumber = request.Value("cataxid");
    const std::string serial = request.Value("cacertsn");
    if (issuer.empty() || taxNumber.empty() || serial.empty())
        return "请求缺少CA证书信息！";
    if (caller.IsOfficer())
        return "税务人员没有登记的CA证书！";
    const std::string subAccount = caller.IsSubUserLogin() ? caller.user->fyhh : std::string();
    if (!store_.CertificateRegistered(caller.taxpayer->nsrlsh, subAccount, issuer, taxNumber, serial))
        return "CA证书与登记的证书不符，请确认key是否有效！";
    return {};
}

} // namespace kvnt::bureau
