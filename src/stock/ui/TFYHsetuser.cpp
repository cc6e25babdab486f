/*
 * Builds the sub-user settings dialog in one of two layouts, chosen by the login's main-user flag.
 * The constructor wires ports_ into link_, keyLoading_, setup_ and activation_. The main user then
 * gets a toolbar and four tabs, built after setup_.Open runs under a wait cursor; everyone else
 * gets the request panel. The distribution dialogs change setup_'s datasets in memory. Submit
 * sends the current page's part, and ReloadGrids refreshes all three grids afterwards. limitsForm_
 * is borrowed from the ports or owned here, and is released both in done and in the destructor;
 * done may also end the program.
 */
#include "stock/ui/TFYHsetuser.h"

#include "foundation/LoginContext.h"
#include "stock/ui/StockWidgets.h"
#include "stock/ui/SubUserGrid.h"
#include "stock/ui/TFormSubusercashdivide.h"
#include "stock/ui/TNsrfpinfoForm.h"
#include "stock/ui/TNsrjexinfoForm.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

namespace kvnt {
namespace {

// Also used for the link's window name, with "窗体" appended, and handed to KeyLoadingFor.
constexpr const char* Caption = "分用户设置";
constexpr int Width = 860;

// The pages in their order; only the first two submit anything.
enum Page { StockPageIndex, AmountPageIndex };

// The downloads at opening block the window; the wait cursor says so.
class BusyCursor {
public:
    // The cursor is pushed here and popped in the destructor, so it comes back even when
    // setup_.Open throws. Copying is deleted so that each push has exactly one pop.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

// Members are initialised in their header order: ports_, mainUser_, link_, keyLoading_, setup_,
// activation_. Each later member takes references into ports_ or link_, so that order has to stay.
// activation_ gets a callback that runs EndProgram.
TFYHsetuser::TFYHsetuser(StockWindowPorts ports, QWidget* parent)
    : QDialog(parent), ports_(std::move(ports)), mainUser_(ports_.login.MainUserFlag),
      link_({ports_.login, ports_.config, ports_.prompter, ports_.clock, ports_.log, ports_.client,
             ports_.certificates, std::string(Caption) + "窗体"}),
      keyLoading_(KeyLoadingFor(ports_, link_, Caption)),
      setup_(link_, ports_.login.NSRLSH, {ports_.prompter, ports_.clock, ports_.log}),
      activation_({ports_.login, ports_.prompter, ports_.clock, ports_.log, link_, keyLoading_.get(),
                   [this] { EndProgram(); }}),
      limitsForm_(ports_.limitsForm)
{
    setObjectName("TFYHsetuser");
    setWindowTitle(QString::fromUtf8(Caption));
    // If the ports bring no limits form, the dialog makes and owns one. Either way limitsForm_ is
    // non-null afterwards, which ShowLimits, done and the destructor rely on.
    if (!limitsForm_) {
        ownLimitsForm_ = std::make_unique<TNsrfpinfoForm>();
        limitsForm_ = ownLimitsForm_.get();
    }
    auto* kind = new QLabel(mainUser_ ? QStringLiteral("主用户") : QStringLiteral("分用户"), this);
    kind->setObjectName("LabelUserType");
    kind->setStyleSheet("font-size: 16px; font-weight: bold; color: #1f4e8c;");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(kind);
    if (mainUser_)
        BuildMainUser();
    else
        BuildRequestPanel();
}

TFYHsetuser::~TFYHsetuser()
{
    // done has usually released the form already. Calling Release again detaches the form from
    // this dialog, so Qt does not delete a form that was shown over it as a child, whether it is
    // borrowed or owned.
    limitsForm_->Release();
}

void TFYHsetuser::BuildMainUser()
{
    auto* tools = new QToolBar(this);
    tools->setObjectName("ToolBar1");
    tools->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tools->addAction(QStringLiteral("限制开票信息"), this, &TFYHsetuser::ShowLimits)->setObjectName("ActionLimits");
    tools->addAction(QStringLiteral("确定提交"), this, &TFYHsetuser::Submit)->setObjectName("ActionSubmit");
    tools->addAction(QStringLiteral("退出"), this, &QWidget::close)->setObjectName("ActionExit");
    // layout() is the QVBoxLayout the constructor set on this dialog.
    layout()->addWidget(tools);

    {
        // The block ends the wait cursor as soon as the download in setup_.Open returns, before
        // any page is built.
        BusyCursor busy;
        setup_.Open();
    }
    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");
    // The tab order must match Page: Submit treats index 0 as stock and index 1 as amounts. On the
    // other two tabs "确定提交" does nothing.
    pages_->addTab(StockPage(), QStringLiteral("用户结存信息分配"));
    pages_->addTab(AmountPage(), QStringLiteral("用户限开金额分配"));
    pages_->addTab(OpenPage(), QStringLiteral("用户开票功能开通"));
    pages_->addTab(ApplyPage(), QStringLiteral("主用户资格申请功能"));
    layout()->addWidget(pages_);
    resize(Width, MainUserHeight);
}

// Used by the stock page and the amount page alike. The grid moves into the new page. Activating a
// row and pressing the distribute button both call the same member pointer `open` with the grid's
// dataset row. The button does nothing while the grid has no current row.
QWidget* TFYHsetuser::DistributionPage(SubUserGrid* grid, const QString& note, const char* buttonName,
                                      void (TFYHsetuser::*open)(std::size_t))
{
    auto* page = new QWidget(this);
    grid->setParent(page);
    connect(grid, &SubUserGrid::rowActivated, this, open);
    auto* distribute = WideButton(QStringLiteral("分           配"), buttonName, page);
    connect(distribute, &QPushButton::clicked, this, [this, grid, open] {
        if (const auto row = grid->CurrentRow())
            (this->*open)(*row);
    });
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(NoteLabel(note, page, true));
    layout->addWidget(grid);
    layout->addWidget(distribute, 0, Qt::AlignRight);
    return page;
}

QWidget* TFYHsetuser::StockPage()
{
    // Each column names a field of NsrfhjcinfoDataSet. The widths pair with the columns by
    // position: 80 for FYH_DM, 260 for FP_MC, and so on.
    stockGrid_ = new SubUserGrid(setup_.NsrfhjcinfoDataSet,
                                 {{"FYH_DM", QStringLiteral("用户号"), Qt::AlignCenter},
                                  {"FP_MC", QStringLiteral("发票名称")},
                                  {"FP_DM", QStringLiteral("发票代码"), Qt::AlignCenter},
                                  {"SL", QStringLiteral("数量"), Qt::AlignCenter},
                                  {"QSHM", QStringLiteral("起始号码"), Qt::AlignCenter},
                                  {"ZZHM", QStringLiteral("终止号码"), Qt::AlignCenter}},
                                 {80, 260, 120, 70, 100, 100}, this);
    stockGrid_->setObjectName("GridStock");
    return DistributionPage(stockGrid_, QStringLiteral("注意：分配结存信息后请点击【确定提交】按钮，否则分配信息无效。"),
                            "ButtonStockDistribute", &TFYHsetuser::OpenStockDialog);
}

QWidget* TFYHsetuser::AmountPage()
{
    amountGrid_ = new SubUserGrid(setup_.NsrfhjeinfoDataSet,
                                  {{"FYHH", QStringLiteral("分用户号"), Qt::AlignCenter},
                                   {"FP_MC", QStringLiteral("发票名称")},
                                   {"DZXK_JE", QStringLiteral("单张限开金额"), DataSetModel::Amount},
                                   {"XZKP_JE", QStringLiteral("每月限开总金额"), DataSetModel::Amount},
                                   {"ZJKP_JE", QStringLiteral("当月增加限开金额"), DataSetModel::Amount},
                                   {"YKP_JE", QStringLiteral("当月已开金额"), DataSetModel::Amount},
                                   {"LXXK_JE", QStringLiteral("离线限开金额"), DataSetModel::Amount}},
                                  {70, 230, 90, 100, 110, 90, 90}, this);
    amountGrid_->setObjectName("GridAmounts");
    // Only the monthly-limit, increase and already-invoiced amounts get sums under the grid; the
    // single-invoice and offline limits do not.
    amountGrid_->SetFooterSums({"XZKP_JE", "ZJKP_JE", "YKP_JE"});
    return DistributionPage(amountGrid_, QStringLiteral("注意：分配金额信息后请点击【确定提交】按钮，否则分配信息无效。"),
                            "ButtonAmountDistribute", &TFYHsetuser::OpenAmountDialog);
}

QWidget* TFYHsetuser::OpenPage()
{
    auto* page = new QWidget(this);
    userGrid_ = new SubUserGrid(setup_.subDataset,
                                {{"FYHH", QStringLiteral("用户号"), Qt::AlignCenter},
                                 {"YHZT", QStringLiteral("用户状态"), Qt::AlignCenter}},
                                {120, 200}, page);
    userGrid_->setObjectName("GridSubUsers");
    // Several sub-users can be selected together; OpenSelected reads them all through
    // SelectedRows.
    userGrid_->View()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* open = WideButton(QStringLiteral("开 票 开 通"), "ButtonOpen", page);
    connect(open, &QPushButton::clicked, this, &TFYHsetuser::OpenSelected);
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(userGrid_, 1);
    auto* side = new QVBoxLayout;
    side->addWidget(NoteLabel(QStringLiteral("说明：分用户只有在主用户为其分配了发票结存和限开金额，并在此开通其开票功能之后，"
                                             "才能开具网络发票。可同时选择多个分用户开通。"),
                              page));
    side->addStretch();
    side->addWidget(open, 0, Qt::AlignRight);
    layout->addLayout(side, 1);
    return page;
}

QWidget* TFYHsetuser::ApplyPage()
{
    auto* page = new QWidget(this);
    auto* activate = WideButton(QStringLiteral("开 票 功 能 激 活"), "ButtonActivate", page);
    auto* apply = WideButton(QStringLiteral("信 息 维 护 申 请"), "ButtonApply", page);
    // Both activation calls take ownStock_ by reference; OwnStock exposes it afterwards.
    connect(activate, &QPushButton::clicked, this, [this] { activation_.ActivateMainUser(ownStock_); });
    connect(apply, &QPushButton::clicked, this, [this] { activation_.ApplyMainUser(); });
    page->setLayout(NotesAndButtons({ActivationNote(page)}, {activate, apply}));
    return page;
}

void TFYHsetuser::BuildRequestPanel()
{
    auto* panel = new QWidget(this);
    panel->setObjectName("PanelRequest");
    auto* request = WideButton(QStringLiteral("分 配 申 请"), "ButtonRequest", panel);
    auto* key = WideButton(QStringLiteral("UKey 激活"), "ButtonKeyActivate", panel);
    auto* exit = WideButton(QStringLiteral("退         出"), "ButtonExit", panel);
    // The UKey button is shown only when the login's KeyFlagB is set.
    key->setVisible(ports_.login.KeyFlagB);
    connect(request, &QPushButton::clicked, this, [this] { activation_.RequestDistribution(); });
    connect(key, &QPushButton::clicked, this, [this] { activation_.ActivateSubUserKey(ownStock_); });
    connect(exit, &QPushButton::clicked, this, &QWidget::close);
    panel->setLayout(NotesAndButtons(
        {NoteLabel(QStringLiteral("   说明："), panel, true),
         NoteLabel(QStringLiteral("在请求主用户分票后，为了保证数据的安全，分用户暂时不能进行任何操作。"
                                  "必须等待主用户开通您的开票功能"),
                   panel, true),
         NoteLabel(QStringLiteral("才可以继续使用网络发票专用软件。"), panel, true)},
        {request, key, exit}));
    layout()->addWidget(panel);
    resize(Width, SubUserHeight);
}

void TFYHsetuser::OpenStockDialog(std::size_t row)
{
    // Rows whose holder's invoicing is on, and rows at or past the dataset's end, open no dialog.
    if (SubUserSetup::Locked(setup_.NsrfhjcinfoDataSet, row) || row >= setup_.NsrfhjcinfoDataSet.RowCount())
        return;
    // The dialog edits setup_ in memory. Only an accepted dialog reloads the grids, because all
    // three show setup_'s datasets.
    TNsrjexinfoForm dialog(setup_, row, ports_.prompter, this);
    if (dialog.exec() == QDialog::Accepted)
        ReloadGrids();
}

void TFYHsetuser::OpenAmountDialog(std::size_t row)
{
    if (SubUserSetup::Locked(setup_.NsrfhjeinfoDataSet, row) || row >= setup_.NsrfhjeinfoDataSet.RowCount())
        return;
    TFormSubusercashdivide dialog(setup_, row, ports_.prompter, ports_.log, this);
    if (dialog.exec() == QDialog::Accepted)
        ReloadGrids();
}

void TFYHsetuser::Submit()
{
    // The index follows the Page order fixed in BuildMainUser. Any page other than the first two
    // returns here without reloading.
    switch (pages_->currentIndex()) {
    case StockPageIndex:
        setup_.SubmitStock();
        break;
    case AmountPageIndex:
        setup_.SubmitAmounts();
        break;
    default:
        return;
    }
    // A submission can change every setup_ dataset, so all three grids reload, not only the one on
    // the current page.
    ReloadGrids();
}

void TFYHsetuser::ShowLimits()
{
    // Non-modal, over this dialog, bound to NsrjeinfoDataSet until Release.
    limitsForm_->ShowFor(this, setup_.NsrjeinfoDataSet);
}

void TFYHsetuser::OpenSelected()
{
    // SelectedRows yields dataset rows; each one contributes its FYHH, one number per selected
    // row.
    std::vector<std::string> numbers;
    for (std::size_t row : userGrid_->SelectedRows())
        numbers.push_back(setup_.subDataset.Text(row, "FYHH"));
    // The window closes only when OpenSubUsers reports success; that close then passes through
    // done.
    if (activation_.OpenSubUsers(numbers, ownStock_))
        close();
}

void TFYHsetuser::ReloadGrids()
{
    // All three grids are created only by BuildMainUser, so this expects the main-user layout.
    for (SubUserGrid* grid : {stockGrid_, amountGrid_, userGrid_})
        grid->Reload();
}

void TFYHsetuser::EndProgram()
{
    // ended_ is set before close so that done, which close reaches, does not call endProgram a
    // second time.
    ended_ = true;
    close();
    ports_.endProgram();
}

void TFYHsetuser::done(int result)
{
    // The limits form is released on every way out, accepted or rejected, before the dialog itself
    // finishes.
    limitsForm_->Release();
    QDialog::done(result);
    // Only the main user ends the program here, and only when setup_ asks for it. ended_ stops a
    // second call after EndProgram, and after a repeated done.
    if (!ended_ && mainUser_ && setup_.EndsProgramOnClose()) {
        ended_ = true;
        ports_.endProgram();
    }
}

} // namespace kvnt
