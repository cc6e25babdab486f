/*
 * The main hall shown after login: a left panel with a function tree, a right area with a header,
 * an idle countdown and a notice link, and a status bar with the login facts. Double-clicking a
 * function node looks up its code in openers_ and runs that opener under guard_, which reports
 * failures and keeps the hall open. Display runs once after the first show. It may end the program
 * for an upgrade, starts the countdown, refreshes the session for non-officers, builds the tree
 * and starts the bulletin and network timers. An application-wide event filter counts key and
 * mouse events as activity, and every exit path stops the three timers together.
 */
#include "app/ui/TInHallForm.h"

#include "aftercare/ui/ReceiptProcessingWindow.h"
#include "aftercare/ui/TFormCAisSign.h"
#include "aftercare/ui/TFormNetSaoMa.h"
#include "aftercare/ui/TFpxxForm.h"
#include "app/TaxKeyPorts.h"
#include "ca/CaFunctions.h"
#include "foundation/AppTitle.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "invoicing/OfflineIssuing.h"
#include "invoicing/ui/TJCSPXX.h"
#include "invoicing/ui/TMainForm.h"
#include "invoicing/ui/TMainOffForm.h"
#include "maintenance/ui/TFormCopytoFlie.h"
#include "maintenance/ui/TFormNetSet.h"
#include "maintenance/ui/TFormPWDUpdate.h"
#include "maintenance/ui/TFormautoShut.h"
#include "maintenance/ui/TResportMSGForm.h"
#include "printing/ui/TFormPrintTS.h"
#include "reports/ui/TFormDayList.h"
#include "reports/ui/TFormMonthList.h"
#include "server/CaCertificateReader.h"
#include "server/HttpClient.h"
#include "server/NetworkProbe.h"
#include "stock/ui/TFYHsetuser.h"
#include "stock/ui/TFormUdateNsrzgHD.h"
#include "stock/ui/TNsrfpinfoForm.h"
#include "taxkey/ui/TFSendOFFLineInfo.h"
#include "foundation/ui/QtText.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWindow>

namespace kvnt {
namespace {

// Per-item data roles in the tree, numbered from Qt::UserRole so they do not overlap Qt's own
// roles. Only CodeRole and PictureRole are read back.
enum ItemRole { CodeRole = Qt::UserRole, CaptionRole, GroupRole, PictureRole };

// Only function nodes (picture index 2) open a window; group nodes carry index 1.
constexpr int GroupPicture = 1;
constexpr int FunctionPicture = 2;

// The backup function's code serves both as a tree code and as the window that done() opens on
// close.
constexpr const char* BackupCode = "WH002";

// Only these events count as user activity. The filter sees every event in the application,
// including timer and paint events, which would otherwise restart the countdown on every tick.
bool IsUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}

// A sub-user is shown with its FYHH; any kind other than SubUser or TaxOfficer reads as single
// user.
QString UserKindText(const LoginContext& login)
{
    if (login.UserKind == LoginKind::SubUser)
        return QStringLiteral("分用户 %1").arg(QString::fromStdString(login.FYHH));
    if (login.UserKind == LoginKind::TaxOfficer)
        return QStringLiteral("税管员");
    return QStringLiteral("单用户");
}

} // namespace

// printer_ gets a callback into AdvertOf, so the advert for a kind is read from session_ at print
// time.
TInHallForm::TInHallForm(const HallPorts& services, HallOptions options, QWidget* parent)
    : QDialog(parent), services_(services), options_(std::move(options)),
      guard_(services.log, services.prompter, "InHallForm"), session_(services),
      countdown_(ShutdownLimit(services.config)), network_(services.login.Mode),
      printer_(services.store, services.config, services.prompter, services.login,
               [this](const std::string& kind) { return AdvertOf(kind); }, options_.printerInstalled)
{
    setObjectName("TInHallForm");
    setWindowTitle(QString::fromUtf8(AppTitle));
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setMinimumSize(960, 640);
    resize(1200, 800);
    setWindowState(Qt::WindowMaximized);
    // Empty options get defaults here: the shared HTTP client, and an end that closes the hall and
    // leaves the event loop with code 0.
    if (!options_.client)
        options_.client = &SharedHttpClient();
    if (!options_.endProgram) {
        options_.endProgram = [this] {
            close();
            QCoreApplication::exit(0);
        };
    }
    if (!options_.networkConnected)
        options_.networkConnected = [probe = std::make_shared<NetworkProbe>()] { return probe->Check(); };

    auto* body = new QHBoxLayout;
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    body->addWidget(BuildLeftPanel());
    body->addWidget(BuildRightArea(), 1);
    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    BuildStatusBar(bar);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(body, 1);
    layout->addWidget(bar);

    // The openers must exist before Display fills the tree that invokes them.
    BuildOpeners();
    // Named children, so that a test can run them a tick at a time.
    const std::pair<QTimer*, const char*> timers[] = {
        {&countdownTimer_, "TimerCountdown"}, {&bulletinTimer_, "TimerBulletin"}, {&networkTimer_, "TimerNetwork"}};
    // All three timers tick at the same options_.tickMs. The bulletin therefore appears one tick
    // after Display, and the network is checked once per tick.
    for (const auto& [timer, name] : timers) {
        timer->setParent(this);
        timer->setObjectName(name);
        timer->setInterval(options_.tickMs);
    }
    connect(&countdownTimer_, &QTimer::timeout, this, &TInHallForm::OnCountdownTick);
    connect(&bulletinTimer_, &QTimer::timeout, this, &TInHallForm::OnBulletinTick);
    connect(&networkTimer_, &QTimer::timeout, this, &TInHallForm::OnNetworkTick);
    // Every key press and mouse action anywhere in the program restarts the idle countdown.
    qApp->installEventFilter(this);
}

TInHallForm::~TInHallForm()
{
    // qApp outlives the hall, so the filter must be removed before this object goes away, or
    // events would reach a destroyed object.
    qApp->removeEventFilter(this);
}

QWidget* TInHallForm::BuildLeftPanel()
{
    leftPanel_ = new QFrame(this);
    leftPanel_->setObjectName("PanelLeft");
    leftPanel_->setFixedWidth(230);
    leftPanel_->setStyleSheet("#PanelLeft { background: #eef3fa; border-right: 1px solid #9db3d3; }"
                              "#PanelTitle { background: #2f5d9b; }"
                              "#PanelTitle QLabel, #PanelTitle QCheckBox { color: white; }"
                              "#PanelTitle QToolButton { color: white; font-weight: bold; border: none; }");

    auto* title = new QFrame(leftPanel_);
    title->setObjectName("PanelTitle");
    // A plain label; a click on it toggles the checkbox through eventFilter.
    labelBackup_ = new QLabel(QStringLiteral("退出提醒备份"), title);
    labelBackup_->setObjectName("LabelBackup");
    labelBackup_->setCursor(Qt::PointingHandCursor);
    checkBackup_ = new QCheckBox(title);
    checkBackup_->setObjectName("CheckBoxBackup");
    // Each change of the box is written to the session at once. Display sets the box with its
    // signals blocked, so loading does not write back.
    connect(checkBackup_, &QCheckBox::toggled, this, [this](bool on) { session_.SetBackupReminder(on); });
    auto* labelExitBackup = new QLabel(QStringLiteral("退出自动备份"), title);
    labelExitBackup->setObjectName("LabelExitBackup");
    // The exit-backup row is hidden, but its box is still loaded from and written to the session.
    labelExitBackup->hide();
    checkExitBackup_ = new QCheckBox(title);
    checkExitBackup_->setObjectName("CheckBoxExitBackup");
    checkExitBackup_->hide();
    connect(checkExitBackup_, &QCheckBox::toggled, this, [this](bool on) { session_.SetExitBackup(on); });
    auto* hide = new QToolButton(title);
    hide->setObjectName("ButtonHidePanel");
    hide->setText(QStringLiteral("×"));
    hide->setToolTip(QStringLiteral("隐藏窗口菜单"));
    // The panel comes back through the right-area menu or a mouse move near the left edge of the
    // right area.
    connect(hide, &QToolButton::clicked, this, [this] { SetPanelVisible(false); });
    auto* strip = new QHBoxLayout(title);
    strip->setContentsMargins(6, 4, 4, 4);
    strip->addWidget(checkBackup_);
    strip->addWidget(labelBackup_);
    strip->addWidget(checkExitBackup_);
    strip->addWidget(labelExitBackup);
    strip->addStretch();
    strip->addWidget(hide);

    tree_ = new QTreeWidget(leftPanel_);
    tree_->setObjectName("TreeView1");
    tree_->setHeaderHidden(true);
    tree_->setIconSize(QSize(20, 20));
    tree_->setIndentation(18);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setStyleSheet("QTreeWidget { background: #eef3fa; border: none; font-size: 14px; }"
                         "QTreeWidget::item { padding: 4px 0; }"
                         "QTreeWidget::item:selected { background: yellow; color: black; }");
    // Group nodes carry picture 1 and items without the role read as 0, so only function nodes,
    // with picture 2, open anything.
    connect(tree_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item && item->data(0, PictureRole).toInt() > GroupPicture)
            OpenFunction(item->data(0, CodeRole).toString().toStdString());
    });
    connect(tree_, &QWidget::customContextMenuRequested, this, &TInHallForm::OnTreeMenu);

    auto* layout = new QVBoxLayout(leftPanel_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addWidget(tree_, 1);
    return leftPanel_;
}

QWidget* TInHallForm::BuildRightArea()
{
    rightArea_ = new QFrame(this);
    rightArea_->setObjectName("PanelRight");
    rightArea_->setStyleSheet(
        "#PanelRight { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f4f8fd, stop:1 #dfe9f6); }"
        "#PanelHeader { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #2f5d9b, stop:1 #5b8fd0);"
        " border-bottom: 2px solid #c9daf0; }");
    auto* header = new QFrame(rightArea_);
    header->setObjectName("PanelHeader");
    header->setFixedHeight(116);
    // The right area has its own menu, which can show the panel again or open the shutdown
    // setting.
    rightArea_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(rightArea_, &QWidget::customContextMenuRequested, this, &TInHallForm::OnRightMenu);

    auto* banner = new QLabel(QString::fromUtf8(LongAppTitle), header);
    banner->setObjectName("LabelBanner");
    banner->setStyleSheet("color: white; font-size: 30px; font-weight: bold; letter-spacing: 4px;");
    auto* exit = new QToolButton(header);
    exit->setObjectName("ImageExit");
    exit->setToolTip(QStringLiteral("退出大厅"));
    exit->setText(QStringLiteral("退出"));
    exit->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    exit->setIconSize(QSize(20, 20));
    exit->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exit->setCursor(Qt::PointingHandCursor);
    exit->setStyleSheet("QToolButton { color: white; font-size: 14px; font-weight: bold; padding: 5px 14px;"
                        " border: 1px solid rgba(255,255,255,160); border-radius: 15px;"
                        " background: rgba(255,255,255,40); }"
                        "QToolButton:hover { background: rgba(255,255,255,90); }");
    // Closing goes through done(), which may offer the backup first.
    connect(exit, &QToolButton::clicked, this, &QWidget::close);
    auto* top = new QHBoxLayout;
    top->addWidget(banner);
    top->addStretch();
    top->addWidget(exit, 0, Qt::AlignTop);

    labelUser_ = new QLabel(QStringLiteral("纳税人名称："), header);
    labelUser_->setObjectName("LabelTaxpayer");
    labelUser_->setStyleSheet("color: #e8f0fb; font-size: 16px;");

    auto* hint = new QLabel(QStringLiteral("请在左侧功能菜单中双击选择要使用的功能"), rightArea_);
    hint->setObjectName("LabelHint");
    hint->setAlignment(Qt::AlignCenter);
    hint->setStyleSheet("color: #5a6f8c; font-size: 18px;");

    // Stays hidden until the countdown reports a tick other than Counting.
    labelCountdown_ = new QLabel(rightArea_);
    labelCountdown_->setObjectName("LabelCountdown");
    labelCountdown_->setStyleSheet("color: red; font-size: 18px; font-weight: bold;");
    labelCountdown_->setAlignment(Qt::AlignCenter);
    labelCountdown_->hide();

    // A click opens the bulletin through eventFilter, not through a signal.
    labelNotice_ = new QLabel(QStringLiteral("请您查看通知"), rightArea_);
    labelNotice_->setObjectName("LabelNotice");
    labelNotice_->setStyleSheet("color: #1f4e8c; font-size: 14px; text-decoration: underline;");
    labelNotice_->setCursor(Qt::PointingHandCursor);

    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(28, 16, 18, 14);
    headerLayout->addLayout(top);
    headerLayout->addWidget(labelUser_);
    headerLayout->addStretch();

    auto* layout = new QVBoxLayout(rightArea_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(header);
    auto* content = new QVBoxLayout;
    content->setContentsMargins(28, 0, 18, 14);
    content->addStretch(2);
    content->addWidget(hint);
    content->addStretch(3);
    content->addWidget(labelCountdown_);
    content->addWidget(labelNotice_, 0, Qt::AlignRight);
    layout->addLayout(content, 1);
    return rightArea_;
}

void TInHallForm::BuildStatusBar(QStatusBar* status)
{
    status->setObjectName("StatusBar1");
    const LoginContext& login = services_.login;
    // Each field is a plain label added to the left of the status bar, in call order.
    auto field = [status](const QString& text, const char* name) {
        auto* label = new QLabel(text, status);
        label->setObjectName(name);
        label->setContentsMargins(8, 0, 8, 0);
        status->addWidget(label);
    };
    field(UserKindText(login), "LabelUserKind");
    field(login.Offline() ? QStringLiteral("离线") : QStringLiteral("在线"), "LabelMode");
    field(Q(login.ServerDate), "LabelDate");
}

void TInHallForm::BuildOpeners()
{
    // Keyed by the node code stored in CodeRole. A code missing from this map shows the not-opened
    // message instead.
    openers_["KP001"] = [this] { OpenIssuing(); };
    // The offline tree's upload: the hall is open already, so nothing opens after it.
    openers_["CX002"] = [this] {
        // Without a tax key the upload cannot run, so the not-opened message is shown.
        if (!services_.key)
            return ShowNotOpened(services_.prompter);
        TFSendOFFLineInfo window({services_.login, services_.config, services_.store, services_.prompter,
                                  services_.clock, services_.log, services_.key->Key(), services_.ca},
                                 {}, this);
        window.exec();
    };
    openers_["WH001"] = [this] {
        // This window is given no parent, unlike the others opened here.
        TFormNetSet::Run(services_.store, services_.config, services_.login, services_.prompter, nullptr);
    };
    openers_["WH004"] = [this] {
        TFormPWDUpdate window(services_.login, services_.prompter, services_.config, services_.clock, services_.log,
                              *options_.client, services_.ca, services_.key, this);
        window.exec();
    };
    openers_["WH005"] = [this] {
        (new TFormPrintTS(services_.store, services_.config, services_.prompter, services_.log, services_.login,
                          [this](const std::string& kind) { return AdvertOf(kind); }, this,
                          options_.printerInstalled))
            ->open();
    };
    openers_["WH006"] = [this] { OpenShutdownSetting(); };
    openers_["WH003"] = [this] { OpenSubUsers(); };
    openers_["QD001"] = [this] {
        TFormDayList window(services_.store, services_.login, services_.prompter, services_.clock, this);
        window.exec();
    };
    openers_["QD002"] = [this] {
        TFormMonthList window(services_.store, services_.login, services_.prompter, services_.clock, this);
        window.exec();
    };
    openers_[BackupCode] = [this] {
        TFormCopytoFlie::Run(services_.store, services_.config, services_.log, services_.clock, services_.prompter,
                             services_.login.ProgramDir, this);
    };
    openers_["CX001"] = [this] { OpenLookup(); };
    openers_["YMJZ001"] = [this] {
        TFormNetSaoMa window(AftercareServices(), this, options_.printerInstalled);
        window.exec();
    };
    openers_["CAYQ001"] = [this] {
        TFormCAisSign window(AftercareServices(), this);
        window.exec();
    };
}

// Bundles the references that the aftercare windows share; all of them come from services_ and
// options_.
AftercarePorts TInHallForm::AftercareServices()
{
    return {services_.login, services_.config, services_.store, services_.prompter,
            services_.clock, services_.log,    *options_.client, services_.ca};
}

void TInHallForm::OpenLookup()
{
    // Without a tax key, noKey_ stands in, so the recorder reference is valid either way.
    OnlineKeyRecorder& keys = services_.key ? static_cast<OnlineKeyRecorder&>(*services_.key) : noKey_;
    const ProcessingPorts ports{AftercareServices(), session_.invoices, printer_, keys,
                                [this] { return services_.key && services_.key->ensureReady(); }};
    TFpxxForm window(
        ports.aftercare,
        [this, &ports](const ProcessingTarget& target, const DataSet& main, const DataSet& detail) {
            return ReceiptProcessingWindow::Run(ports, target, main, detail, this);
        },
        this);
    window.exec();
}

std::string TInHallForm::AdvertOf(const std::string& kind)
{
    // Empty when the session has no picture slot for the kind.
    const std::string* picture = session_.pictures.Slot(kind);
    return picture ? *picture : std::string();
}

void TInHallForm::OpenFunction(const std::string& code)
{
    const auto opener = openers_.find(code);
    if (opener == openers_.end()) {
        ShowNotOpened(services_.prompter);
        return;
    }
    // A window whose making fails (its queries, its files) is reported; the hall stays.
    guard_.Run(opener->second);
}

void TInHallForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // showEvent also fires when the window is shown again after being hidden; the set-up in
    // Display must run only once.
    if (displayed_)
        return;
    displayed_ = true;
    // After the first paint, so that the window is there while the downloads run.
    QTimer::singleShot(0, this, &TInHallForm::Display);
}

void TInHallForm::Display()
{
    // Only online logins try the upgrade. When autoEscalate returns true, the program ends and the
    // flag keeps done() from asking about a backup.
    if (!services_.login.Offline() && options_.autoEscalate && options_.autoEscalate()) {
        endingForUpgrade_ = true;
        options_.endProgram();
        return;
    }
    // The countdown is reset before its timer starts, so the first tick counts from now.
    countdown_.UserAction();
    countdownTimer_.start();
    {
        // Blocked so that loading the stored settings does not write them back through the toggled
        // handlers.
        const QSignalBlocker blockBackup(checkBackup_);
        const QSignalBlocker blockExitBackup(checkExitBackup_);
        checkBackup_->setChecked(session_.BackupReminder());
        checkExitBackup_->setChecked(session_.ExitBackup());
    }
    // A tax officer skips the server refresh. For anyone else, a false result from Refresh closes
    // the hall before the tree is built.
    if (!session_.IsOfficer()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        bool connected = true;
        guard_.Run([&] { connected = session_.Refresh(*options_.client); });
        QApplication::restoreOverrideCursor();
        if (!connected) {
            close();
            return;
        }
    }
    labelUser_->setText(Q(session_.UserLabel()));
    guard_.Run([this] { ShowTree(); });
    // The bulletin timer starts only when the session says one is due; OnBulletinTick stops it
    // after its first timeout.
    if (session_.BulletinDue())
        bulletinTimer_.start();
    networkTimer_.start();
}

void TInHallForm::ShowTree()
{
    // Cleared so that a second call does not add the groups twice.
    tree_->clear();
    for (const HallGroup& group : session_.Tree()) {
        // Group items get only a caption and picture 1, and no code, so double-clicking them opens
        // nothing.
        auto* top = new QTreeWidgetItem(tree_, {Q(group.caption)});
        top->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        top->setData(0, PictureRole, GroupPicture);
        for (const HallNode& node : group.children) {
            auto* child = new QTreeWidgetItem(top, {Q(node.caption)});
            child->setIcon(0, style()->standardIcon(QStyle::SP_FileDialogDetailedView));
            child->setData(0, CodeRole, Q(node.code));
            child->setData(0, CaptionRole, Q(node.caption));
            child->setData(0, GroupRole, Q(node.group));
            child->setData(0, PictureRole, FunctionPicture);
        }
    }
    tree_->expandAll();
}

bool TInHallForm::eventFilter(QObject* watched, QEvent* event)
{
    // Events that are not input pass through untouched and do not restart the countdown.
    if (!IsUserInput(event->type()))
        return QDialog::eventFilter(watched, event);
    countdown_.UserAction();
    ShowUserAction();
    // Only while the panel is hidden: a move into the strip at the right area's left side,
    // narrower than PanelEdge, shows the panel again.
    if (event->type() == QEvent::MouseMove && !leftPanel_->isVisible()) {
        // Plain moves reach only the window itself, unless a widget tracks the mouse.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Moves over other windows, such as a dialog opened from the hall, do not reveal the
        // panel.
        const bool inHall = watched == windowHandle() || (widget && widget->window() == this);
        const QPoint at =
            rightArea_->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        if (inHall && rightArea_->rect().contains(at) && at.x() < PanelEdge)
            SetPanelVisible(true);
    }
    // A click on the backup label acts like a click on its checkbox; a click on the notice label
    // opens the bulletin.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == labelBackup_)
            checkBackup_->toggle();
        else if (watched == labelNotice_)
            OpenBulletin();
    }
    // The filter never consumes an event, so every widget still receives its own input.
    return QDialog::eventFilter(watched, event);
}

// Esc would close the hall like a dialog's Cancel; the hall closes only by its exit pictures,
// its window frame or the idle countdown.
void TInHallForm::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TInHallForm::ShowUserAction()
{
    // Any activity hides the warning and resets its text to the restarted count.
    labelCountdown_->hide();
    labelCountdown_->setText(Q(countdown_.LabelText()));
}

void TInHallForm::OnCountdownTick()
{
    // Ticks other than Counting show the label. Once shown, it stays up until the next user action
    // hides it.
    const IdleCountdown::Tick tick = countdown_.OnTick();
    if (tick != IdleCountdown::Tick::Counting)
        labelCountdown_->show();
    labelCountdown_->setText(Q(countdown_.LabelText()));
    if (tick != IdleCountdown::Tick::Expired)
        return;
    // Marks the close as timed out so that done() skips the backup question. The timers stop
    // before the program ends, so no further tick can arrive.
    closingByTimeout_ = true;
    for (QTimer* timer : {&countdownTimer_, &bulletinTimer_, &networkTimer_})
        timer->stop();
    options_.endProgram();
}

void TInHallForm::OnNetworkTick()
{
    // The check returns a warning only when the state calls for one. The timer then stops, so a
    // single warning is shown and checking ends for this session.
    if (const auto warning = network_.Check(options_.networkConnected())) {
        networkTimer_.stop();
        services_.prompter.ShowWarning(*warning);
    }
}

void TInHallForm::OnBulletinTick()
{
    // Stopped first, so the bulletin opens once per Display even though the timer repeats.
    bulletinTimer_.stop();
    OpenBulletin();
}

void TInHallForm::OpenBulletin()
{
    // Created on first use and kept; later calls show the same window again and load BaseUrl
    // afresh.
    if (!bulletin_) {
        bulletin_ = std::make_unique<TResportMSGForm>(services_.config, services_.prompter, services_.clock,
                                                      *options_.client, [this] { session_.BulletinShown(); }, this);
    }
    bulletin_->show();
    bulletin_->raise();
    bulletin_->Navigate(services_.login.BaseUrl);
}

void TInHallForm::OpenOfflineIssuing()
{
    // Offline issuing needs the tax key; without it the not-opened message is shown.
    TaxKeyPorts* key = services_.key;
    if (!key) {
        ShowNotOpened(services_.prompter);
        return;
    }
    TMainOffForm::OfflinePorts ports;
    // Each issue builds a new transaction over the current services and the key's value.
    ports.issue = [this, key](const InvoiceDraft& draft, const OfflineKindLimits& limits, const std::string& advert,
                              const ShowIssuedFn& show) {
        return OfflineIssuingTransaction({services_.login, services_.store, services_.prompter, services_.clock,
                                          services_.log, services_.ca, printer_, key->Key()})
            .Issue(draft, limits, advert, show);
    };
    ports.printerInstalled = options_.printerInstalled;
    ports.caConsistent = [this] { return services_.ca.CaConsistent(); };
    ports.keyReady = [key] { return key->ensureReady(); };
    ports.keyValue = [key](const std::string& name) { return key->getValue(name); };
    ports.keyPicture = [key](const std::string& number) { return key->getAdPicture(number); };
    // A picture is stored only for a kind that already has a slot. AdvertOf later reads that same
    // slot for printing.
    ports.advertPicture = [this](const std::string& kind, const std::string& picture) {
        if (std::string* slot = session_.pictures.Slot(kind))
            *slot = picture;
    };
    ports.showStock = [this, key] {
        TJCSPXX window(session_.invoices, services_.login, this, key, &services_.log);
        window.exec();
    };
    TMainOffForm issuing(services_.login, services_.store, session_.invoices, services_.prompter, services_.log,
                         std::move(ports), this);
    issuing.exec();
}

void TInHallForm::OpenIssuing()
{
    // An offline login gets the offline screen; everything below applies only online.
    if (services_.login.Offline())
        return OpenOfflineIssuing();
    // A new screen for every opening: nothing of the last invoice (codes, a used NO., a
    // disabled issue button) carries over.
    TMainForm::Ports ports;
    ports.issue = [this](const InvoiceDraft& draft, KindLimitState& limits, const ShowIssuedFn& show) {
        // The key recorder is chosen at issue time, with noKey_ when there is no key.
        OnlineKeyRecorder& keys = services_.key ? static_cast<OnlineKeyRecorder&>(*services_.key) : noKey_;
        return IssuingTransaction({services_.login, services_.config, services_.store, session_.invoices,
                                   services_.prompter, services_.clock, services_.log, *options_.client,
                                   services_.ca, printer_, keys})
            .Issue(draft, limits, show);
    };
    ports.printerInstalled = options_.printerInstalled;
    // False when there is no key; with a key, false if ensureReady fails.
    ports.keyPresent = [this] { return services_.key && services_.key->ensureReady(); };
    TMainForm issuing(services_.login, services_.store, session_.invoices, services_.prompter, services_.log,
                      std::move(ports), this);
    issuing.exec();
}

void TInHallForm::OpenShutdownSetting()
{
    // A new limit goes straight into the running countdown, so it applies without a restart.
    TFormautoShut window(services_.config, services_.prompter, [this](int limit) { countdown_.SetLimit(limit); },
                         this);
    window.exec();
}

void TInHallForm::OpenSubUsers()
{
    // Lives on this stack frame; the window gets its address and runs modally before the frame
    // ends.
    CaCertificateReader certificates(services_.ca);
    StockWindowPorts parts{services_.login, services_.config, services_.prompter, services_.clock, services_.log,
                           *options_.client, &certificates, {}, [this] { EndProgram(); }, nullptr};
    // A key login loads its key from the limits and the key's approval the hall holds.
    if (services_.key && services_.login.IsKeyLogin())
        parts.key.emplace(KeySource{services_.key->Key(), session_.invoices.ClientDSNSRXKJE,
                                    session_.invoices.ClientlxNsrHdxx});
    // When UrlUserType is "0", TFormUdateNsrzgHD opens instead and no limits form is made.
    if (services_.login.UrlUserType == "0") {
        TFormUdateNsrzgHD window(std::move(parts), this);
        window.exec();
        return;
    }
    // Made on the first opening and reused by later ones, so whatever it holds carries over
    // between openings.
    if (!subUserLimits_)
        subUserLimits_ = std::make_unique<TNsrfpinfoForm>();
    parts.limitsForm = subUserLimits_.get();
    TFYHsetuser window(std::move(parts), this);
    window.exec();
}

void TInHallForm::EndProgram()
{
    // Marked so that done() skips the backup question on this exit.
    endingProgram_ = true;
    for (QTimer* timer : {&countdownTimer_, &bulletinTimer_, &networkTimer_})
        timer->stop();
    options_.endProgram();
}

void TInHallForm::OnTreeMenu(const QPoint& at)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("全部打开"), tree_, &QTreeView::expandAll)->setObjectName("ActionExpandAll");
    menu.addAction(QStringLiteral("全部闭合"), tree_, &QTreeView::collapseAll)->setObjectName("ActionCollapseAll");
    menu.exec(tree_->viewport()->mapToGlobal(at));
}

void TInHallForm::OnRightMenu(const QPoint& at)
{
    QMenu menu(this);
    QAction* show = menu.addAction(QStringLiteral("显示窗口菜单"), this, [this] { SetPanelVisible(true); });
    show->setCheckable(true);
    // The tick reflects whether the panel is visible, but choosing the entry only ever shows the
    // panel.
    show->setChecked(leftPanel_->isVisible());
    menu.addAction(QStringLiteral("设置关闭时间"), this, &TInHallForm::OpenShutdownSetting);
    menu.exec(rightArea_->mapToGlobal(at));
}

void TInHallForm::SetPanelVisible(bool visible)
{
    leftPanel_->setVisible(visible);
}

void TInHallForm::done(int result)
{
    // The backup is offered only when the hall is closed by the user, not on a timeout, program
    // end or upgrade. It runs through OpenFunction, so any failure is reported by guard_. The
    // timers are stopped before the dialog finishes.
    if (!closingByTimeout_ && !endingProgram_ && !endingForUpgrade_ && session_.AskBackupOnClose())
        OpenFunction(BackupCode);
    for (QTimer* timer : {&countdownTimer_, &bulletinTimer_, &networkTimer_})
        timer->stop();
    QDialog::done(result);
}

} // namespace kvnt
