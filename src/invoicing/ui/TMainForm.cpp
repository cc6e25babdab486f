/*
 * Runs the issuing window. There is one InvoicePage per row of the screen's page table on a stack,
 * with tabs for the pages the session can issue, a tool bar whose buttons map by object name to
 * actions, and a drawer strip or insurance extras at the foot. Showing a page sets pageType_ and
 * kind_, and SetKind loads limits_ for that kind. Issue then hands Draft(), limits_ and a display
 * callback to ports_.issue and applies the outcome. Most steps run inside guard_, which reports
 * failures through the prompter; each change to the remembered payers, drawers and extras in the
 * store is mirrored into its combo box.
 */
#include "invoicing/ui/TMainForm.h"

#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "invoicing/IndustryList.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/RememberedNames.h"
#include "invoicing/ui/CatalogueOffers.h"
#include "invoicing/ui/ChoiceGroup.h"
#include "invoicing/ui/DetailLinesGrid.h"
#include "invoicing/ui/FieldWidgets.h"
#include "invoicing/ui/FocusLeave.h"
#include "invoicing/ui/InsuranceExtras.h"
#include "invoicing/ui/InvoicePage.h"
#include "invoicing/ui/PaperStyle.h"
#include "invoicing/ui/PaymentNaturePanel.h"
#include "invoicing/ui/TJCSPXX.h"
#include "printing/ui/QrPicture.h"
#include "foundation/ui/QtText.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace kvnt {

namespace {

constexpr int WindowWidth = 980;
const char* const IndustryList = "DBLookupComboBox2";
const char* const DetailedIndustryList = "DBLookupComboBox1";
const char* const PartChoice = "RadioGroupLianCi";
const char* const AreaKindChoice = "RadioGroupMJ";
const char* const RemarksOfLineOne = "TYBZ1";

QStringList Lines(const std::vector<std::string>& lines)
{
    QStringList list;
    for (const std::string& line : lines)
        list << Q(line);
    return list;
}

// Applies one RememberChange to the list without rereading the store: drop the first entry, append
// the new text, then restore what the user typed, since removing or adding items may replace it.
void Mirror(QComboBox* list, const RememberChange& change, const QString& text)
{
    const QString typed = list->currentText();
    if (change.dropFirst && list->count() > 0)
        list->removeItem(0);
    if (change.append)
        list->addItem(text);
    list->setEditText(typed);
}

// Replaces every entry but keeps the typed text in the edit field.
void Refill(QComboBox* list, const std::vector<std::string>& texts)
{
    const QString typed = list->currentText();
    list->clear();
    for (const std::string& text : texts)
        list->addItem(Q(text));
    list->setEditText(typed);
}

} // namespace

// The object name, caption, page table and tool bar buttons in order; BuildToolbar looks each
// button name up in its action map, so every name here needs an action there.
TMainForm::Screen TMainForm::OnlineScreen()
{
    return {"TMainForm",
            QStringLiteral("网络发票开具"),
            &IssuingPages(),
            {{"ButtonStock", QStringLiteral(" 发票结存信息 ")},
             {"ButtonIssue", QStringLiteral("开票")},
             {"ButtonClear", QStringLiteral("清除输入")},
             {"ButtonContinue", QStringLiteral("继续开票")},
             {"ButtonBack", QStringLiteral("返回")}}};
}

// The delegated constructor makes the widgets; Build then picks the first issuable page and adds
// the tabs.
TMainForm::TMainForm(LoginContext& login, LocalStore& store, InvoiceSession& session, Prompter& prompter,
                     const ErrorLog& log, Ports ports, QWidget* parent)
    : TMainForm(OnlineScreen(), login, store, session, prompter, log, std::move(ports), parent)
{
    Build();
}

TMainForm::TMainForm(const Screen& screen, LoginContext& login, LocalStore& store, InvoiceSession& session,
                     Prompter& prompter, const ErrorLog& log, Ports ports, QWidget* parent)
    : QDialog(parent), login_(login), session_(session), prompter_(prompter), guard_(log, prompter, "MainForm"),
      screen_(screen), store_(store), ports_(std::move(ports)), remembered_(std::make_unique<RememberedNames>(store))
{
    setObjectName(screen.objectName);
    setWindowTitle(screen.caption);
    setFont(paper::Song(10));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(6, 4, 6, 4);
    root->addWidget(BuildToolbar());

    tabBar_ = new QTabBar(this);
    tabBar_->setObjectName("PageControl");
    tabBar_->setDocumentMode(true);
    tabBar_->setDrawBase(false);
    auto* stack = new QStackedWidget(this);
    stack->setObjectName("PageStack");
    root->addWidget(tabBar_);
    root->addWidget(stack, 1);
    auto* offers = new CatalogueOffers(store, this);
    // Every page, Empty included, is created and starts allowed to issue; only issuing pages get
    // this window's connections and catalogue offers.
    for (const PageFields& fields : *screen_.pages) {
        auto* page = new InvoicePage(fields, prompter_, stack);
        pages_[fields.type] = page;
        issueAllowed_[fields.type] = true;
        stack->addWidget(page);
        if (page->Issuing()) {
            ConnectPage(*page);
            offers->Install(*page);
        }
    }
    root->setSpacing(0);
    root->addWidget(BuildDrawerStrip());

    // Created last, so it sits above the pages; it stays hidden until ShowNaturePanel places it
    // under a nature cell.
    naturePanel_ = new PaymentNaturePanel(this);
    connect(naturePanel_, &PaymentNaturePanel::picked, this, &TMainForm::OnNaturePicked);
}

void TMainForm::Build()
{
    // Tabs only for the pages the user may issue; their data is the page type.
    Create();
    // Create has already set each page's issuable flag and made the first issuable page pageType_;
    // this loop reads both.
    for (const PageFields& fields : *screen_.pages) {
        if (!PageVisible(fields.type))
            continue;
        const int tab = tabBar_->addTab(Q(fields.pageText));
        tabBar_->setTabData(tab, static_cast<int>(fields.type));
        if (fields.type == pageType_)
            tabBar_->setCurrentIndex(tab);
    }
    // Connected after the tabs are added, so adding them shows no page through this handler.
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int tab) {
        if (tab >= 0)
            ShowPage(static_cast<PageType>(tabBar_->tabData(tab).toInt()));
    });
    // ShowPage resizes again for every page but Empty.
    resize(WindowWidth, Page(pageType_)->Fields().height);
}

TMainForm::~TMainForm() = default;

QWidget* TMainForm::BuildToolbar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName("ToolBar1");
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, bar);
        b->setObjectName(name);
        b->setFlat(true);
        b->setMinimumWidth(84);
        layout->addWidget(b);
        return b;
    };
    // Keyed by the button names of screen_.buttons; at() throws for a name without an action.
    const std::map<std::string, std::function<void()>> actions{
        {"ButtonStock",
         [this] {
             guard_.Run([this] {
                 // A port can replace the stock window; otherwise a TJCSPXX without key reads
                 // opens modally.
                 if (ports_.showStock)
                     return ports_.showStock();
                 TJCSPXX window(session_, login_, this);
                 window.exec();
             });
         }},
        {"ButtonIssue", [this] { Issue(); }},
        {"ButtonClear", [this] { guard_.Run([this] { ClearInput(); }); }},
        {"ButtonContinue", [this] { guard_.Run([this] { ContinueIssuing(); }); }},
        {"ButtonBack", [this] { reject(); }}};
    for (const auto& [name, text] : screen_.buttons) {
        QPushButton* b = button(name, text);
        connect(b, &QPushButton::clicked, this, actions.at(name));
        // Kept so that ShowPage, ShowOutcome and ResetPage can enable or disable issuing.
        if (std::string(name) == "ButtonIssue")
            issueButton_ = b;
    }
    layout->addStretch();
    return bar;
}

QWidget* TMainForm::BuildDrawerStrip()
{
    // The drawer line reads as the foot of the paper.
    auto* strip = new QWidget(this);
    QPalette paperColour = strip->palette();
    paperColour.setColor(QPalette::Window, QColor(paper::Paper));
    strip->setPalette(paperColour);
    strip->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(14, 0, 14, 6);
    auto* leave = new FocusLeave(this);

    drawerStrip_ = new QWidget(strip);
    auto* drawerLayout = new QHBoxLayout(drawerStrip_);
    drawerLayout->setContentsMargins(0, 0, 0, 0);
    // Offline screens pass the drawer field through OfflineField; MakeField's widget is cast back
    // to a combo box.
    const PageField drawerField = screen_.offline ? OfflineField(ToolbarDrawerField()) : ToolbarDrawerField();
    auto* caption = new QLabel(Q(drawerField.caption) + QStringLiteral("："), drawerStrip_);
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(paper::Ink));
    drawer_ = static_cast<QComboBox*>(MakeField(drawerField, drawerStrip_));
    drawer_->setMinimumWidth(160);
    drawerLayout->addStretch();
    drawerLayout->addWidget(caption);
    drawerLayout->addWidget(drawer_);
    layout->addWidget(drawerStrip_);

    // Insurance pages show these extras instead of the drawer line; ShowPage toggles which of the
    // two is visible.
    std::vector<PageField> extraFields = InsuranceExtraFields();
    if (screen_.offline)
        std::transform(extraFields.begin(), extraFields.end(), extraFields.begin(), OfflineField);
    extras_ = new InsuranceExtras(extraFields, strip);
    extras_->hide();
    layout->addWidget(extras_);

    // The tool bar's drawer and the first insurance extra share the remembered drawer names.
    std::vector<QComboBox*> drawers = {drawer_, extras_->Field(InsuranceExtraFields().front().name)};
    for (QComboBox* list : drawers) {
        leave->Watch(list);
        if (screen_.offline)
            continue;  // offline the drawer's pop-up menu offers nothing
        // Online each drawer list's edit gets a menu built from the QAction children made below.
        list->lineEdit()->setContextMenuPolicy(Qt::CustomContextMenu);
        auto* forget = new QAction(QStringLiteral("清除选中开票人记录"), list);
        forget->setObjectName("ActionForgetDrawer");
        auto* forgetAll = new QAction(QStringLiteral("清除所有开票人记录"), list);
        forgetAll->setObjectName("ActionForgetAllDrawers");
        connect(forget, &QAction::triggered, this, [this, list] {
            const QString name = list->currentText();
            // If the store fails, the list stays as it was.
            if (!guard_.Run([&] { remembered_->ForgetDrawer(name.toStdString()); }))
                return;
            // With fewer than two entries the list is emptied outright; otherwise only the
            // forgotten name is removed, if found.
            if (list->count() < 2)
                list->clear();
            else if (const int at = list->findText(name); at >= 0)
                list->removeItem(at);
        });
        connect(forgetAll, &QAction::triggered, this, [this] {
            if (!guard_.Run([&] { remembered_->ForgetAllDrawers(); }))
                return;
            // Both drawer lists are cleared, whichever menu was used.
            drawer_->clear();
            extras_->Field(InsuranceExtraFields().front().name)->clear();
        });
        connect(list->lineEdit(), &QWidget::customContextMenuRequested, this,
                [this, list](const QPoint& at) { DrawerMenu(list, at); });
    }
    // Only extras with a remembered attribute are watched; the others are never remembered.
    for (const PageField& field : InsuranceExtraFields())
        if (!InsuranceExtraAttribute(field.name).empty())
            leave->Watch(extras_->Field(field.name));
    // One FocusLeave serves every watched list: leaving a drawer list remembers a drawer name, and
    // leaving any other list remembers an extra.
    connect(leave, &FocusLeave::left, this, [this, drawers](QObject* widget) {
        auto* list = static_cast<QComboBox*>(widget);
        if (std::find(drawers.begin(), drawers.end(), list) != drawers.end())
            RememberDrawer(list);
        else
            RememberExtra(list);
    });
    return strip;
}

void TMainForm::DrawerMenu(QComboBox* list, const QPoint& at)
{
    QMenu menu(this);
    // The menu borrows the list's own direct QAction children, so they stay owned by the list.
    for (QAction* action : list->findChildren<QAction*>(Qt::FindDirectChildrenOnly))
        menu.addAction(action);
    menu.exec(list->lineEdit()->mapToGlobal(at));
}

InvoicePage* TMainForm::Page(PageType type) const
{
    return pages_.at(type);
}

// Resets to the Empty page, then marks each page issuable when the session has both stock and
// limits for it; the first such page in table order becomes pageType_.
void TMainForm::Create()
{
    pageType_ = PageType::Empty;
    kind_ = kind::FreightNullPage;
    // Zeroed before IssuablePages adds the insurance parts found in the stock.
    insuranceHeld_ = 0;
    guard_.Run([this] {
        const std::set<PageType> issuable = IssuablePages();
        for (const PageFields& fields : *screen_.pages) {
            const bool visible = fields.type != PageType::Empty && issuable.count(fields.type) > 0;
            pages_.at(fields.type)->setProperty("issuable", visible);
            if (visible && pageType_ == PageType::Empty)
                pageType_ = fields.type;
        }
    }, [this](const std::string&) { prompter_.ShowInfo("网络发票基本信息不全。"); });
    // The Empty page is issuable only when no other page was chosen, and then it gets the only
    // tab.
    pages_.at(PageType::Empty)->setProperty("issuable", pageType_ == PageType::Empty);
    ShowPage(pageType_);
}

void TMainForm::NoteInsuranceKind(const std::string& code)
{
    // The first insurance row sets 2 (two-part) or 1 (one-part), and any later insurance row sets
    // 3; e.g. two-part then one-part gives 0, 2, 3.
    if (code == kind::InsuranceTwoPart)
        insuranceHeld_ = insuranceHeld_ == 0 ? 2 : 3;
    else if (code == kind::InsuranceOnePart)
        insuranceHeld_ = insuranceHeld_ == 0 ? 1 : 3;
}

// A kind's page needs both stock and a limit row.
std::set<PageType> TMainForm::IssuablePages()
{
    std::set<PageType> stocked;
    std::set<PageType> limited;
    const DataSet& stock = session_.ClientDSNSRJC;
    for (std::size_t row = 0; row < stock.RowCount(); ++row) {
        const std::string code = stock.Text(row, "FPZL_DM");
        NoteInsuranceKind(code);
        // Each stock row's kind maps to its page; several kinds can map to the same page.
        stocked.insert(PageOfKind(code).type);
    }
    std::set<PageType> both;
    const DataSet& limits = session_.ClientDSNSRXKJE;
    for (std::size_t row = 0; row < limits.RowCount(); ++row) {
        const PageType type = PageOfKind(limits.Text(row, "FPZL_DM")).type;
        // A limit row counts only when a stock row maps to the same page, so the result is the
        // intersection.
        if (stocked.count(type))
            both.insert(type);
    }
    return both;
}

void TMainForm::KindShown(InvoicePage& page)
{
    // Reloads the limits, shows the not-enabled hint when the enabled flag is "0" and clears it
    // otherwise, then asks the session for the kind's first NO.
    session_.LoadKindLimits(limits_, kind_);
    page.ShowHint(limits_.enabled == "0" ? Q(std::string(IssuingNotEnabledText)) : QString());
    FillNumber(page, kind_);
}

bool TMainForm::PageVisible(PageType type) const
{
    return pages_.at(type)->property("issuable").toBool();
}

bool TMainForm::IssueAllowed(PageType type) const
{
    return issueAllowed_.at(type);
}

void TMainForm::showEvent(QShowEvent* event)
{
    RefillDrawers();
    QDialog::showEvent(event);
}

void TMainForm::ShowPage(PageType type)
{
    // Shows the page and marks its tab, then sets pageType_, kind_ and limits_; the insurance page
    // and the other issuing pages fill their own fields.
    InvoicePage* page = Page(type);
    if (auto* stack = qobject_cast<QStackedWidget*>(page->parentWidget()))
        stack->setCurrentWidget(page);
    MarkTab(type);
    switch (type) {
    case PageType::Empty:
        pageType_ = PageType::Empty;
        kind_ = kind::FreightNullPage;
        guard_.Run([this] { session_.LoadKindLimits(limits_, kind_); });
        break;
    case PageType::Insurance:
        ShowInsurancePage(*page);
        break;
    default:
        ShowIssuingPage(*page);
        break;
    }
    // Issue sets this entry false and ContinueIssuing sets it true again.
    issueButton_->setEnabled(issueAllowed_.at(pageType_));
    if (type == PageType::Empty)
        return;
    const bool insurance = type == PageType::Insurance;
    extras_->setVisible(insurance);
    drawerStrip_->setVisible(!insurance);
    // The nature panel closes on every page change except to Empty.
    naturePanel_->hide();
    resize(width(), page->Fields().height);
}

// The tab of the page shown, also when code shows it; the tab's own signal would show it again.
void TMainForm::MarkTab(PageType type)
{
    // When no tab carries the type, the current tab stays as it is.
    for (int tab = 0; tab < tabBar_->count(); ++tab)
        if (tabBar_->tabData(tab).toInt() == static_cast<int>(type)) {
            const QSignalBlocker quiet(tabBar_);
            tabBar_->setCurrentIndex(tab);
        }
}

WindowGuard::Report TMainForm::PageFailure(const InvoicePage& page) const
{
    // The report shows the page's own failure text, whatever the error.
    return [this, &page](const std::string&) { prompter_.ShowInfo(page.Fields().showFailure); };
}

void TMainForm::ShowIssuingPage(InvoicePage& page)
{
    guard_.Run([this, &page] {
        pageType_ = page.Fields().type;
        // The page's first kind is the default; SetKind also loads its limits and moves the part
        // choice.
        SetKind(page, page.Fields().kinds.front());
        FillPayers(page);
        if (page.Field(IndustryList))
            FillIndustries(page);
        // Online the area kind resets to its first entry each time the page shows; offline it
        // keeps its choice.
        if (auto* areaKind = qobject_cast<ChoiceGroup*>(page.Field(AreaKindChoice)); areaKind && !screen_.offline)
            areaKind->SetIndex(0);
        natureTarget_ = 1;
        page.ShowIssuer(login_);
        KindShown(page);
    }, PageFailure(page));
}

void TMainForm::ShowInsurancePage(InvoicePage& page)
{
    guard_.Run([this, &page] {
        pageType_ = PageType::Insurance;
        // insuranceHeld_ 1 gives one-part, while 2 or 3 give two-part; the part choice is shown
        // only for 3.
        const bool onlySinglePart = insuranceHeld_ == 1;
        SetKind(page, onlySinglePart ? kind::InsuranceOnePart : kind::InsuranceTwoPart);
        if (QWidget* part = page.Field(PartChoice)) {
            part->setVisible(insuranceHeld_ == 3);
            part->setEnabled(insuranceHeld_ == 3);
        }
        FillPayers(page);
        FillExtras();
        page.ShowIssuer(login_);
        KindShown(page);
    }, PageFailure(page));
}

void TMainForm::SetKind(InvoicePage& page, const std::string& kind)
{
    // Sets the title from the kind's table entry when found and moves the part choice to the
    // kind's position in the page's kinds; a kind not in that list leaves the choice as it is.
    kind_ = kind;
    session_.LoadKindLimits(limits_, kind_);  // the other insurance part has limits of its own
    if (const InvoiceKind* k = FindKind(kind))
        page.SetTitle(Q(k->pageTitle));
    const std::vector<std::string>& kinds = page.Fields().kinds;
    const auto at = std::find(kinds.begin(), kinds.end(), kind);
    if (auto* part = qobject_cast<ChoiceGroup*>(page.Field(PartChoice)); part && at != kinds.end())
        part->SetIndex(static_cast<int>(at - kinds.begin()));
}

void TMainForm::FillNumber(InvoicePage& page, const std::string& kind)
{
    page.SetNumber(session_.FirstNumber(kind, prompter_));
}

void TMainForm::ConnectPage(InvoicePage& page)
{
    // Page signals carry no page, so each connection captures the page it belongs to.
    connect(&page, &InvoicePage::payerLeft, this, [this, &page] { RememberPayer(page); });
    connect(&page, &InvoicePage::fieldChosen, this,
            [this, &page](const std::string& name, int index) { OnFieldChosen(page, name, index); });
    connect(page.Lines(), &DetailLinesGrid::lineToggled, this,
            [this, &page](int line, bool checked) { OnLineToggled(page, line, checked); });
    // A double-click on a nature cell opens the panel for that line; a double-click on the caption
    // opens it for natureTarget_.
    connect(page.Lines(), &DetailLinesGrid::natureDoubleClicked, this, &TMainForm::ShowNaturePanel);
    connect(page.Lines(), &DetailLinesGrid::natureCaptionDoubleClicked, this,
            [this] { ShowNaturePanel(natureTarget_); });
}

void TMainForm::OnFieldChosen(InvoicePage& page, const std::string& name, int index)
{
    // A new industry refills the detailed list, and a detailed choice is copied to every checked
    // line. A part choice switches to the page's kind at that index and refreshes limits, hint and
    // NO.
    if (name == IndustryList) {
        FillDetailedIndustries(page);
    } else if (name == DetailedIndustryList) {
        for (int line = 1; line <= page.Lines()->LineCount(); ++line)
            CopyIndustryName(page, line);
    } else if (name == PartChoice) {
        guard_.Run([&] {
            SetKind(page, page.Fields().kinds.at(index));
            KindShown(page);
        });
    }
}

void TMainForm::OnLineToggled(InvoicePage& page, int line, bool checked)
{
    if (line == 1)
        if (QWidget* remarks = page.Field(RemarksOfLineOne)) {
            remarks->setEnabled(checked);
            if (!checked)
                ClearField(remarks);
        }
    if (checked)
        CopyIndustryName(page, line);
    page.RecomputeTotals();
}

// The lists are read again each time the page shows; a choice made before stays chosen while
// the store still offers it.
void TMainForm::FillIndustries(InvoicePage& page)
{
    // Earlier choices are matched by key (item data), not by text; an empty key, or one the store
    // no longer offers, leaves no choice because findData then gives -1.
    auto* list = static_cast<QComboBox*>(page.Field(IndustryList));
    auto* detailed = static_cast<QComboBox*>(page.Field(DetailedIndustryList));
    const QString chosen = list->currentData().toString();
    const QString chosenDetail = detailed->currentData().toString();
    list->clear();
    for (const Industry& industry : Industries(store_))
        list->addItem(Q(industry.name), Q(industry.key));
    list->setCurrentIndex(chosen.isEmpty() ? -1 : list->findData(chosen));
    detailed->clear();
    // Emptied first so that it stays empty when no industry is chosen, since
    // FillDetailedIndustries then returns early.
    FillDetailedIndustries(page);
    detailed->setCurrentIndex(chosenDetail.isEmpty() ? -1 : detailed->findData(chosenDetail));
}

void TMainForm::FillDetailedIndustries(InvoicePage& page)
{
    const QString key = static_cast<QComboBox*>(page.Field(IndustryList))->currentData().toString();
    if (key.isEmpty())
        return;
    auto* list = static_cast<QComboBox*>(page.Field(DetailedIndustryList));
    list->clear();
    guard_.Run([&] {
        for (const Industry& detail : DetailedIndustries(store_, key.toStdString()))
            list->addItem(Q(detail.name), Q(detail.key));
    });
    // No detailed entry is chosen after a refill; FillIndustries restores the earlier one
    // afterwards.
    list->setCurrentIndex(-1);
}

void TMainForm::CopyIndustryName(InvoicePage& page, int line)
{
    auto* detailed = qobject_cast<QComboBox*>(page.Field(DetailedIndustryList));
    QLineEdit* name = page.Lines()->Cell(line, LineRole::IndustryName);
    // Copies only into a checked line, and only when the page has the list and the cell and a
    // detailed industry is chosen.
    if (detailed && name && detailed->currentIndex() >= 0 && page.Lines()->IsChecked(line))
        name->setText(detailed->currentText());
}

void TMainForm::ShowNaturePanel(int line)
{
    natureTarget_ = line;
    QLineEdit* target = Page(PageType::RealEstate)->Lines()->Cell(line, LineRole::Nature);
    // Placed just below the target cell, in window coordinates.
    naturePanel_->move(target->mapTo(this, QPoint(0, target->height())));
    naturePanel_->show();
    naturePanel_->raise();
}

void TMainForm::OnNaturePicked(const QString& text, bool freeText)
{
    DetailLinesGrid* lines = Page(PageType::RealEstate)->Lines();
    // A pick for an unchecked line is dropped; the last entry's freeText makes the cell editable,
    // and any other pick passes false.
    if (!lines->IsChecked(natureTarget_))
        return;
    lines->Cell(natureTarget_, LineRole::Nature)->setText(text);
    lines->SetNatureEditable(natureTarget_, freeText);
}

void TMainForm::RefillDrawers()
{
    guard_.Run([&] {
        const std::vector<std::string> drawers = remembered_->Drawers();
        Refill(drawer_, drawers);
        Refill(extras_->Field(InsuranceExtraFields().front().name), drawers);
    });
}

void TMainForm::FillPayers(InvoicePage& page)
{
    // Payers are reread from the store each time an issuing page shows.
    Refill(page.PayerName(), remembered_->Payers());
}

void TMainForm::FillExtras()
{
    // Each extra with an attribute is refilled from its remembered texts and starts on the first
    // one, or on none when the list is empty.
    for (const PageField& field : InsuranceExtraFields()) {
        const std::string attribute = InsuranceExtraAttribute(field.name);
        if (attribute.empty())
            continue;
        QComboBox* list = extras_->Field(field.name);
        list->clear();
        for (const std::string& text : remembered_->Extras(attribute))
            list->addItem(Q(text));
        list->setCurrentIndex(list->count() > 0 ? 0 : -1);
    }
}

void TMainForm::RememberPayer(InvoicePage& page)
{
    const QString name = page.PayerName()->currentText();
    RememberChange change;
    // The box is updated only after the store has accepted the name.
    if (guard_.Run([&] { change = remembered_->RememberPayer(name.toStdString()); }))
        Mirror(page.PayerName(), change, name);
}

void TMainForm::RememberDrawer(QComboBox* list)
{
    const QString name = list->currentText();
    RememberChange change;
    // Offline the tool bar's drawers are all kept; the insurance drawer keeps its limit.
    const bool limited = !screen_.offline || list != drawer_;
    if (guard_.Run([&] { change = remembered_->RememberDrawer(name.toStdString(), limited); }))
        Mirror(list, change, name);
}

void TMainForm::RememberExtra(QComboBox* list)
{
    const QString text = list->currentText();
    // The list's object name is the extra's field name, which maps to its attribute.
    const std::string attribute = InsuranceExtraAttribute(list->objectName().toStdString());
    RememberChange change;
    if (guard_.Run([&] { change = remembered_->RememberExtra(attribute, text.toStdString()); }))
        Mirror(list, change, text);
}

// The kind is always set; an issuing page adds both NO. parts, each field that names a draft
// member, and every line's checked flag and column texts.
InvoiceDraft TMainForm::Draft() const
{
    InvoiceDraft draft;
    const InvoicePage& page = *Page(pageType_);
    const PageFields& fields = page.Fields();
    draft.FPZL_DM = kind_;
    if (!page.Issuing())
        return draft;
    draft.YS_FP_DM = page.NumberEdit(1)->text().toStdString();
    draft.YS_FP_HM = page.NumberEdit(2)->text().toStdString();
    auto put = [&draft](const PageField& pageField, const QWidget* widget) {
        // Choice groups give their index as text (index 2 gives "2"), fixed lookups give their
        // item data and, optionally, their shown name, and other widgets give their text.
        if (!pageField.draft || !widget)
            return;
        if (auto* group = qobject_cast<const ChoiceGroup*>(widget)) {
            draft.*pageField.draft = std::to_string(group->Index());
        } else if (auto* lookup = qobject_cast<const QComboBox*>(widget); lookup && !lookup->isEditable()) {
            draft.*pageField.draft = lookup->currentData().toString().toStdString();
            if (pageField.draftName)
                draft.*pageField.draftName = lookup->currentText().toStdString();
        } else {
            draft.*pageField.draft = FieldText(widget).toStdString();
        }
    };
    put(fields.payerName, page.PayerName());
    put(fields.payerId, page.PayerId());
    for (const auto* group : {&fields.headFields, &fields.sumFields, &fields.footFields})
        for (const PageField& pageField : *group)
            put(pageField, page.Field(pageField.name));
    // Pages that use the tool bar's drawer send it; other pages send the insurance extras.
    if (fields.usesToolbarDrawer)
        put(ToolbarDrawerField(), drawer_);
    else
        for (const PageField& pageField : InsuranceExtraFields())
            put(pageField, extras_->Field(pageField.name));

    const DetailLinesGrid& lines = *page.Lines();
    for (int line = 1; line <= lines.LineCount(); ++line) {
        DraftLine draftLine;
        draftLine.checked = lines.IsChecked(line);
        // Columns match the grid's cells by position; unchecked lines are sent as well.
        for (std::size_t c = 0; c < fields.columns.size(); ++c)
            if (fields.columns[c].draft)
                draftLine.*fields.columns[c].draft = lines.CellsOf(line)[c]->text().toStdString();
        draft.lines.push_back(draftLine);
    }
    return draft;
}

void TMainForm::Issue()
{
    // Checks in order that issuing is enabled for the kind, that a printer is installed or the
    // user consents, and for key logins that the key is activated and present; then it issues
    // through the port or reports the page as not opened.
    guard_.Run([this] {
        if (limits_.enabled == "0") {
            prompter_.ShowWarning(IssuingNotEnabledText);
            return;
        }
        if (!ports_.printerInstalled() && !prompter_.AskConfirm("您未安装打印机，是否继续开票！"))
            return;
        if (login_.IsKeyLogin()) {
            if (login_.KeyState != "1" && login_.KeyState != "2") {
                prompter_.ShowSystemWarning("对不起，您的ukey没有激活，现在不能进行开票！");
                return;
            }
            if (!ports_.keyPresent())
                return;
        }
        if (pageType_ == PageType::Empty || !ports_.issue) {
            ShowNotOpened(prompter_);
        } else {
            InvoicePage& page = *Page(pageType_);
            // The port calls this back to show the issued invoice on this page.
            const auto show = [this, &page](const IssueOutcome& issued) { ShowIssued(page, issued); };
            ShowOutcome(page, ports_.issue(Draft(), limits_, show));
        }
        // Reached after an issue attempt or the not-opened message, but not after an early return;
        // this page stays blocked until ContinueIssuing.
        issueAllowed_[pageType_] = false;
    }, [this](const std::string&) { prompter_.ShowWarning("开票异常！"); });
}

void TMainForm::ShowOutcome(InvoicePage& page, const IssueOutcome& outcome)
{
    // Fills the joined NO. when given, disables issuing once sent, and focuses any field the
    // outcome names.
    if (!outcome.joinedNumber.empty())
        page.NumberEdit(3)->setText(Q(outcome.joinedNumber));
    if (outcome.sent)
        issueButton_->setEnabled(false);
    if (outcome.focus != DraftField::None)
        FocusField(page, outcome);
}

void TMainForm::FocusField(InvoicePage& page, const IssueOutcome& outcome)
{
    const PageFields& fields = page.Fields();
    QWidget* target = nullptr;
    if (outcome.focus == DraftField::NumberPartOne) {
        target = page.NumberEdit(1);
    } else if (auto member = DraftMemberOf(outcome.focus)) {
        auto match = [&](const PageField& pageField, QWidget* widget) {
            if (!target && pageField.draft == member)
                target = widget;
        };
        match(fields.payerName, page.PayerName());
        match(fields.payerId, page.PayerId());
        for (const auto* group : {&fields.headFields, &fields.sumFields, &fields.footFields})
            for (const PageField& pageField : *group)
                match(pageField, page.Field(pageField.name));
        // Only the foot that the page uses can match; the other is passed as null.
        match(ToolbarDrawerField(), fields.usesToolbarDrawer ? drawer_ : nullptr);
        for (const PageField& pageField : InsuranceExtraFields())
            match(pageField, fields.usesToolbarDrawer ? nullptr : extras_->Field(pageField.name));
    } else if (outcome.line >= 0 && outcome.line < page.Lines()->LineCount()) {
        for (auto lineMember : LineMembersOf(outcome.focus))
            for (std::size_t c = 0; c < fields.columns.size() && !target; ++c)
                if (fields.columns[c].draft == lineMember)
                    target = page.Lines()->CellsOf(outcome.line + 1)[c];
    }
    if (target)
        target->setFocus();
}

void TMainForm::ShowIssued(InvoicePage& page, const IssueOutcome& outcome)
{
    // The advert, the labels and the codes come from ShowIssuedInvoice, and the QR picture is made
    // from the issued FWM.
    const IssuedView view = ShowIssuedInvoice(outcome.issued, CurrentAdvert());
    page.AdvertMemo()->setPlainText(Lines(view.advert).join('\n'));
    page.CodeLabel()->setText(Q(view.codeLabel));
    page.NumberLabel()->setText(Q(view.numberLabel));
    // The query code's line starts with a soft line break (CR CR LF): one line break on screen.
    page.CodeMemo()->setPlainText(Lines(view.codes).join('\n').replace("\r\r\n", "\n"));
    page.QrPicture()->setPixmap(QrPicture(outcome.issued.FWM));
}

void TMainForm::ResetPage(bool continuing)
{
    if (pageType_ == PageType::Empty)
        return;
    InvoicePage& page = *Page(pageType_);
    // Clearing also re-enables issuing; continuing keeps the advert even on pages whose clear
    // empties it.
    issueButton_->setEnabled(true);
    page.Clear();
    if (!continuing && page.Fields().clearEmptiesAdvert)
        page.AdvertMemo()->clear();
    naturePanel_->List()->clearSelection();
    naturePanel_->hide();
    if (screen_.offline)
        return;  // the key holds the stock: the NO. is the user's to type
    const std::string partOne = page.NumberEdit(1)->text().toStdString();
    const std::string partTwo = page.NumberEdit(2)->text().toStdString();
    // The next NO. is derived from the parts now shown; ApplyNumber switches the kind first when
    // the result names a different one.
    const PageNumber number = continuing ? NumberAfterContinue(session_, kind_, partOne, partTwo, prompter_)
                                         : NumberAfterClear(session_, kind_, partOne, partTwo, prompter_);
    ApplyNumber(page, number);
}

void TMainForm::ApplyNumber(InvoicePage& page, const PageNumber& number)
{
    if (!number.kind.empty() && number.kind != kind_)
        SetKind(page, number.kind);
    page.SetNumber(number.partOne + number.partTwo);
}

void TMainForm::ClearInput()
{
    ResetPage(false);
}

void TMainForm::ContinueIssuing()
{
    ResetPage(true);
    // Only continuing, not clearing, allows this page to issue again.
    if (pageType_ != PageType::Empty)
        issueAllowed_[pageType_] = true;
}

} // namespace kvnt
