/*
 * Runs the steps that follow a login: invoices missing locally are first stored from the tax key,
 * then the hall runs at once or, for an online login with uploads pending, the upload window opens
 * and starts the hall itself.
 */
#include "app/ui/SessionStart.h"

#include "app/TaxKeyPorts.h"
#include "foundation/LoginContext.h"
#include "invoicing/OfflineIssuing.h"
#include "taxkey/ui/TFSendOFFLineInfo.h"

namespace kvnt {

bool StartSession(const HallPorts& services, const std::function<void()>& runHall, QWidget* parent)
{
    LoginContext& login = services.login;
    const bool offline = login.Offline();
    if (services.key && (offline || login.IsKeyLogin()))
        StoreOfflineInvoicesMissingLocally(services.key->Key(), login, services.store, services.log);
    // An offline login goes straight to the hall even when OfflinePending is set, and the session
    // counts as started.
    if (offline || !login.OfflinePending) {
        runHall();
        return true;
    }
    TFSendOFFLineInfo upload({login, services.config, services.store, services.prompter, services.clock, services.log,
                              services.key->Key(), services.ca},
                             runHall, parent);
    upload.exec();
    return upload.HallOpened();
}

} // namespace kvnt
