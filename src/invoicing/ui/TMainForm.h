#pragma once
#include "invoicing/InvoiceDraft.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/PageFields.h"
#include "invoicing/Stock.h"
#include "foundation/ui/WindowGuard.h"
#include "printing/ui/QtPrintSettings.h"

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class QComboBox;
class QPushButton;
class QTabBar;
class QWidget;

namespace kvnt {

class ErrorLog;
class InsuranceExtras;
class InvoicePage;
class InvoiceSession;
class LocalStore;
class PaymentNaturePanel;
class Prompter;
class RememberedNames;
struct LoginContext;

// "网络发票开具": the online issuing screen, one page per kind the user may issue, each drawn
// like its paper invoice. The window maps widgets to the core and back; the issuing itself,
// the checks and the NO. rules are the core's.
class TMainForm : public QDialog {
    Q_OBJECT
public:
    // What the screen reaches out to when "开票" is pressed. The hall wires the transaction, which
    // has the screen show the issued invoice before it prints it; the key check answers true
    // until the tax key supplies it.
    struct Ports {
        std::function<IssueOutcome(const InvoiceDraft&, KindLimitState&, const ShowIssuedFn& show)> issue;
        PrinterCheck printerInstalled = PrinterInstalled;
        std::function<bool()> keyPresent = [] { return true; };
        // " 发票结存信息 "; by default the stock and limit window of the session.
        std::function<void()> showStock;
    };

    TMainForm(LoginContext& login, LocalStore& store, InvoiceSession& session, Prompter& prompter,
              const ErrorLog& log, Ports ports, QWidget* parent = nullptr);
    ~TMainForm() override;

    PageType CurrentPageType() const { return pageType_; }
    const std::string& CurrentKind() const { return kind_; }
    const KindLimitState& Limits() const { return limits_; }
    InvoicePage* Page(PageType type) const;
    bool PageVisible(PageType type) const;
    bool IssueAllowed(PageType type) const;
    // The values of the page on screen, as the transaction takes them.
    InvoiceDraft Draft() const;

    void ShowPage(PageType type);
    virtual void Issue();
    void ClearInput();
    void ContinueIssuing();

protected:
    // What a screen built on these pages is: the offline screen differs in data and the hooks below.
    struct Screen {
        const char* objectName;
        QString caption;
        const std::vector<PageFields>* pages;
        std::vector<std::pair<const char*, QString>> buttons;  // object name and text, in order
        // Offline: offline filters on the drawers and extras, remembered drawers without limit and
        // without pop-up menu, the NO. left alone by the clear routine, the area kind kept.
        bool offline = false;
    };
    static Screen OnlineScreen();
    TMainForm(const Screen& screen, LoginContext& login, LocalStore& store, InvoiceSession& session,
              Prompter& prompter, const ErrorLog& log, Ports ports, QWidget* parent);
    // Makes the tabs of the pages that may be issued and shows the first; the most derived
    // constructor calls it, once the hooks are in place.
    void Build();

    // The pages the user may issue; notes the insurance kinds held.
    virtual std::set<PageType> IssuablePages();
    // After a page or an insurance part was shown: limits, hint and NO. of the current kind.
    virtual void KindShown(InvoicePage& page);
    // The advert line of the current kind, "<br>" between lines.
    virtual std::string CurrentAdvert() const { return limits_.advert; }
    // An insurance kind met while scanning: 1 only single-part, 2 only two-part, 3 both.
    void NoteInsuranceKind(const std::string& code);
    // What is left to show once the transaction is over (the issued invoice it has shown itself).
    void ShowOutcome(InvoicePage& page, const IssueOutcome& outcome);
    // The codes, the "密  码  区" and the 2-D code of the issued invoice.
    void ShowIssued(InvoicePage& page, const IssueOutcome& outcome);

    void showEvent(QShowEvent* event) override;

    LoginContext& login_;
    InvoiceSession& session_;
    Prompter& prompter_;
    WindowGuard guard_;
    std::map<PageType, bool> issueAllowed_;
    PageType pageType_ = PageType::General;
    std::string kind_;
    QPushButton* issueButton_ = nullptr;

private:
    QWidget* BuildToolbar();
    QWidget* BuildDrawerStrip();
    void Create();
    void MarkTab(PageType type);
    void ShowIssuingPage(InvoicePage& page);
    void ShowInsurancePage(InvoicePage& page);
    void FillNumber(InvoicePage& page, const std::string& kind);
    void SetKind(InvoicePage& page, const std::string& kind);
    void ApplyNumber(InvoicePage& page, const PageNumber& number);
    void ResetPage(bool continuing);
    void FocusField(InvoicePage& page, const IssueOutcome& outcome);

    void ConnectPage(InvoicePage& page);
    void OnFieldChosen(InvoicePage& page, const std::string& name, int index);
    void OnLineToggled(InvoicePage& page, int line, bool checked);
    void FillIndustries(InvoicePage& page);
    void FillDetailedIndustries(InvoicePage& page);
    void CopyIndustryName(InvoicePage& page, int line);
    void ShowNaturePanel(int line);
    void OnNaturePicked(const QString& text, bool freeText);

    void RefillDrawers();
    void FillPayers(InvoicePage& page);
    void FillExtras();
    void RememberPayer(InvoicePage& page);
    void RememberDrawer(QComboBox* list);
    void RememberExtra(QComboBox* list);
    void DrawerMenu(QComboBox* list, const QPoint& at);
    // The page's own information box when showing it fails.
    WindowGuard::Report PageFailure(const InvoicePage& page) const;

    Screen screen_;
    LocalStore& store_;
    Ports ports_;
    std::unique_ptr<RememberedNames> remembered_;

    std::map<PageType, InvoicePage*> pages_;
    QTabBar* tabBar_ = nullptr;
    QWidget* drawerStrip_ = nullptr;
    QComboBox* drawer_ = nullptr;
    InsuranceExtras* extras_ = nullptr;
    PaymentNaturePanel* naturePanel_ = nullptr;

    KindLimitState limits_;
    int insuranceHeld_ = 0;  // 1 only single-part, 2 only two-part, 3 both
    int natureTarget_ = 1;
};

} // namespace kvnt
