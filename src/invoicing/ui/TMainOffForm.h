#pragma once
#include "invoicing/Stock.h"
#include "invoicing/ui/TMainForm.h"

#include <functional>
#include <string>

namespace kvnt {

// "离线开票": the issuing screen of an offline login. The same pages as TMainForm; the tax key
// takes the bureau's place: pages open for the kinds of the key's approval, advert texts and the
// insurance picture come from the key, the NO. is typed (the key holds the stock), and "开票"
// runs the offline transaction after the qualification, activation, CA and key checks.
class TMainOffForm : public TMainForm {
    Q_OBJECT
public:
    // What the screen reaches out to; the hall wires the key, the certificate and the transaction.
    struct OfflinePorts {
        // The offline transaction; `show` shows the stored invoice before it is printed.
        std::function<IssueOutcome(const InvoiceDraft&, const OfflineKindLimits&, const std::string& advert,
                                   const ShowIssuedFn& show)>
            issue;
        PrinterCheck printerInstalled = PrinterInstalled;
        std::function<bool()> caConsistent;
        std::function<bool()> keyReady;                                    // the key open and the password checked
        std::function<std::string(const std::string& name)> keyValue;     // a key item, "" when absent
        std::function<std::string(const std::string& number)> keyPicture;  // a key picture, "" when absent
        // The insurance part's picture, for the print layouts.
        std::function<void(const std::string& kind, const std::string& picture)> advertPicture;
        std::function<void()> showStock;
    };

    TMainOffForm(LoginContext& login, LocalStore& store, InvoiceSession& session, Prompter& prompter,
                 const ErrorLog& log, OfflinePorts ports, QWidget* parent = nullptr);

    const OfflineKindLimits& OfflineLimits() const { return offlineLimits_; }
    void Issue() override;

protected:
    std::set<PageType> IssuablePages() override;
    void KindShown(InvoicePage& page) override;
    std::string CurrentAdvert() const override { return advert_; }

private:
    static Screen OfflineScreen();
    static Ports BasePorts(const OfflinePorts& ports);

    OfflinePorts offline_;
    OfflineKindLimits offlineLimits_;
    std::string advert_;
};

} // namespace kvnt
