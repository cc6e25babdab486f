/*
 * Runs each invoicing switch as one sequence. For a key login the key is checked first; then the
 * link's client is prepared and the bureau asked, and only a favourable reply goes on to the key
 * and to endProgram. The key steps follow the order ActivationKey expects: KeyReady,
 * WriteApproval, LoadKeyStock (ClearStock then WriteStock) and MarkKey. p_.key is dereferenced
 * without a null test outside KeyReady, but every such call is reached only after KeyReady
 * succeeded, and KeyReady requires a key.
 */
#include "stock/Activation.h"

#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "stock/ActivationKey.h"
#include "stock/SubUserLink.h"

#include <algorithm>
#include <exception>

namespace kvnt {
namespace {

constexpr const char* MainUserActivated = "开票功能激活成功后系统，系统将自动关闭！";
constexpr const char* SingleUserActivated = "激活成功，系统将自动关闭！";
constexpr const char* KeyLoadFailed = "ukey激活失败！";

} // namespace

Activation::Activation(Ports ports) : p_(std::move(ports)) {}

bool Activation::KeyReady()
{
    // Without a key port the switch is not offered; ShowNotOpened shows why and the caller stops.
    if (!p_.key) {
        ShowNotOpened(p_.prompter);
        return false;
    }
    return p_.key->EnsureReady();
}

bool Activation::LoadKeyStock(const DataSet& own)
{
    if (!p_.key->ClearStock())
        return false;
    if (p_.key->WriteStock(own))
        return true;
    p_.prompter.ShowWarning(KeyLoadFailed);
    return false;
}

bool Activation::MarkKey(bool on)
{
    if (!p_.key->SetActivated(on))
        return false;
    // KeyState changes only after the key accepted the item, so it follows the key's activation
    // item.
    p_.login.KeyState = on ? "1" : "0";
    return true;
}

bool Activation::OpenSubUsers(const std::vector<std::string>& selected, DataSet& opened)
{
    // The main user is refused before the empty check, so a selection holding only it gets the
    // main-user warning.
    if (std::find(selected.begin(), selected.end(), MainUserNumber) != selected.end()) {
        p_.prompter.ShowWarning("此处不能开通主用户的开票功能，请到【申请功能】中开通");
        return false;
    }
    if (selected.empty()) {
        p_.prompter.ShowWarning("请至少选择一个分用户。");
        return false;
    }
    if (!p_.prompter.AskConfirm("开通成功后，本页面将自动关闭！"))
        return false;
    // An exception is shown as a timestamped line and logged, and true is still returned, so the
    // page closes.
    try {
        p_.link.PrepareClient();
        p_.link.OpenInvoicing(selected, opened);
    } catch (const std::exception& e) {
        p_.prompter.InfoLine("■开通分用户开票权限异常！ --" + DateTimeText(p_.clock.Now()));
        p_.log.Write("分用户设置窗体", e.what());
    }
    return true;
}

// Only a switch the bureau made counts: a refused or failed request neither claims success nor
// touches the key.
void Activation::ActivateMainUser(DataSet& own)
{
    const bool keyLogin = p_.login.IsKeyLogin();
    // Short-circuit: the approval is written only after the key is ready, and a failure of either
    // stops before the bureau is asked.
    if (keyLogin && (!KeyReady() || !p_.key->WriteApproval()))
        return;
    p_.link.PrepareClient();
    // Only the own number FYHH is opened; a refused or failed reply leaves the program running and
    // the key untouched.
    if (p_.link.OpenInvoicing({p_.login.FYHH}, own) != StockReply::Stock)
        return;
    if (keyLogin && (!LoadKeyStock(own) || !MarkKey(true)))
        return;
    p_.prompter.ShowInfo(MainUserActivated);
    p_.endProgram();
}

void Activation::ApplyMainUser()
{
    const bool keyLogin = p_.login.IsKeyLogin();
    if (keyLogin && !KeyReady())
        return;
    p_.link.PrepareClient();
    // With reportEmpty set an empty reply shows 申请失败！; for a login without a key the program ends
    // whatever the reply.
    const bool applied = p_.link.ApplyForMaintenance(true);
    if (keyLogin) {
        if (!applied)
            return;
        MarkKey(false);
    }
    p_.endProgram();
}

void Activation::RequestDistribution()
{
    const bool keyLogin = p_.login.IsKeyLogin();
    if (keyLogin && !KeyReady())
        return;
    if (!p_.prompter.AskConfirm("您请求主用户对您进行发票分发，在这个过程中专用软件将停止您的使用权限！"
                                "如果确定系统将自动退出。"))
        return;
    p_.link.PrepareClient();
    if (!p_.link.ApplyForMaintenance(true))
        return;
    if (keyLogin)
        MarkKey(false);
    p_.endProgram();
}

void Activation::ActivateSubUserKey(DataSet& own)
{
    if (!p_.login.IsKeyLogin() || !KeyReady() || !p_.key->WriteApproval())
        return;
    p_.link.PrepareClient();
    // A refusal has already been shown by the link; a failure adds 激活失败！, and no case ends the
    // program.
    switch (p_.link.UKeyIsOK(own)) {
    case StockReply::Failed:
        p_.prompter.ShowInfo("激活失败！");
        return;
    case StockReply::Refused:
        return;
    case StockReply::Stock:
        if (LoadKeyStock(own) && MarkKey(true))
            p_.prompter.ShowInfo("ukey激活成功！");
        return;
    }
}

void Activation::ApplySingleUser()
{
    const bool keyLogin = p_.login.IsKeyLogin();
    if (keyLogin && !KeyReady())
        return;
    p_.link.PrepareClient();
    // reportEmpty is off here, so an empty reply fails without a message.
    if (!p_.link.ApplyForMaintenance(false))
        return;
    if (keyLogin)
        MarkKey(false);
    p_.endProgram();
}

void Activation::ActivateSingleUser(DataSet& own)
{
    const bool keyLogin = p_.login.IsKeyLogin();
    if (keyLogin && !KeyReady())
        return;
    p_.link.PrepareClient();
    const StockReply reply = p_.link.OpenInvoicing({p_.login.FYHH}, own);
    // For a key login a reply other than Stock still ends the program; without a key the next
    // check only returns.
    if (keyLogin && reply != StockReply::Stock) {
        // The key is left as it was; the next login reads the state the bureau keeps.
        p_.endProgram();
        return;
    }
    if (reply != StockReply::Stock)
        return;
    if (keyLogin && (!LoadKeyStock(own) || !MarkKey(true)))
        return;
    p_.prompter.ShowInfo(SingleUserActivated);
    p_.endProgram();
}

} // namespace kvnt
