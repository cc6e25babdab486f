/*
 * The login window: it builds its widgets, wires them to LoginController and leaves every rule to
 * that controller. The constructor builds and connects the widgets first, then runs the
 * controller's start-up steps in a fixed order, ending with the remembered mode and user kind.
 * Choosing a kind relabels the user box, reloads its list and shows or hides the sub-user row.
 * Leaving a box lets the controller rewrite its text. OnLogin passes the typed values to the
 * controller and emits loggedIn on success.
 */
#include "app/ui/TFormLoad.h"

#include "app/LoginController.h"
#include "foundation/Prompter.h"
#include "foundation/AppTitle.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "maintenance/ui/TFormCopytoFlie.h"
#include "maintenance/ui/TFormNetSet.h"
#include "foundation/ui/QtText.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kvnt {

namespace {

// Tooltips stay up for 25 seconds instead of Qt's default.
constexpr int HintDurationMs = 25000;

QRadioButton* Radio(const char* name, const QString& text, QWidget* parent)
{
    auto* radio = new QRadioButton(text, parent);
    radio->setObjectName(name);
    return radio;
}

QComboBox* EditableCombo(const char* name, QWidget* parent)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);  // Enter must not add what is typed to the list
    combo->setMinimumWidth(220);
    return combo;
}

// Buttons are made non-auto-default, so taking focus does not make one of them the default button.
QPushButton* Button(const char* name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setAutoDefault(false);
    return button;
}

void SetHint(QWidget* widget, const QString& hint)
{
    widget->setToolTip(hint);
    widget->setToolTipDuration(HintDurationMs);
}

// Replaces the items and keeps what is typed, as the user expects of an edit with a list.
void ReplaceItems(QComboBox* combo, const std::vector<std::string>& names)
{
    // Signals are blocked because clear() empties the edit text; on the user box that would fire
    // editTextChanged and refill the sub-users for an empty name in the middle of the update.
    const QSignalBlocker blocker(combo);
    const QString typed = combo->currentText();
    combo->clear();
    for (const std::string& name : names)
        combo->addItem(Q(name));
    // Puts back what was typed before clear(); the signal is still blocked here, so this restore
    // triggers nothing either.
    combo->setEditText(typed);
}

} // namespace

// The widgets must exist before the controller steps below, because FillUsers and RestoreChoices
// write into them.
TFormLoad::TFormLoad(LoginController& controller, Prompter& prompter, QWidget* parent)
    : QWidget(parent), controller_(controller), prompter_(prompter)
{
    setObjectName("TFormLoad");
    setWindowTitle(QStringLiteral("网络发票登录"));
    BuildWidgets();
    ConnectWidgets();

    // The single-user list is loaded first; RestoreChoices then reloads it if the remembered kind
    // is a different one.
    controller_.StartSession();
    FillUsers(LoginKind::Single);
    controller_.SelectServer();
    controller_.RegisterKeyDeviceOnce();
    RestoreChoices();
}

void TFormLoad::BuildWidgets()
{
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);  // follows the sub-user row showing and hiding
    layout->setContentsMargins(0, 0, 0, 12);
    layout->addWidget(BuildBanner());

    auto* body = new QVBoxLayout;
    body->setContentsMargins(18, 6, 18, 0);
    body->setSpacing(10);
    body->addWidget(BuildChoices());
    body->addWidget(BuildFields());
    body->addWidget(BuildButtons());
    layout->addLayout(body);
}

QWidget* TFormLoad::BuildBanner()
{
    auto* banner = new QLabel(Q(AppTitle), this);
    banner->setObjectName("LabelTitle");
    banner->setAlignment(Qt::AlignCenter);
    banner->setMinimumHeight(64);
    banner->setStyleSheet("QLabel { color: white; font-size: 22px; font-weight: bold;"
                          " background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                          " stop:0 #1f5fa8, stop:1 #3b8ad9); }");
    return banner;
}

QWidget* TFormLoad::BuildChoices()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* modeBox = new QGroupBox(QStringLiteral("登录方式"), row);
    auto* modeLayout = new QHBoxLayout(modeBox);
    radioOnline_ = Radio("RadioOnline", QStringLiteral("在线"), modeBox);
    radioOffline_ = Radio("RadioOffline", QStringLiteral("离线"), modeBox);
    modeLayout->addWidget(radioOnline_);
    modeLayout->addWidget(radioOffline_);
    // Mode and kind each get their own button group, so checking a kind unchecks only the other
    // kinds and leaves the mode as it is.
    auto* modeGroup = new QButtonGroup(modeBox);
    modeGroup->addButton(radioOnline_);
    modeGroup->addButton(radioOffline_);

    auto* kindBox = new QGroupBox(QStringLiteral("用户类型"), row);
    auto* kindLayout = new QHBoxLayout(kindBox);
    radioSingle_ = Radio("RadioSingle", QStringLiteral("单用户"), kindBox);
    radioSub_ = Radio("RadioSub", QStringLiteral("分用户"), kindBox);
    radioOfficer_ = Radio("RadioOfficer", QStringLiteral("税管员"), kindBox);
    auto* kindGroup = new QButtonGroup(kindBox);
    for (QRadioButton* radio : {radioSingle_, radioSub_, radioOfficer_}) {
        kindLayout->addWidget(radio);
        kindGroup->addButton(radio);
    }

    layout->addWidget(modeBox, 2);
    layout->addWidget(kindBox, 3);
    return row;
}

QWidget* TFormLoad::BuildFields()
{
    auto* box = new QWidget(this);
    // Kept as a member so that OnKindChosen can hide the sub-user row with setRowVisible.
    fields_ = new QFormLayout(box);
    fields_->setContentsMargins(8, 4, 8, 4);
    fields_->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    fields_->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields_->setVerticalSpacing(10);

    // A member because its text changes with the chosen kind, through LoginController::UserLabel.
    labelUser_ = new QLabel(QStringLiteral("纳税人流水号"), box);
    labelUser_->setObjectName("LabelUser");
    comboUser_ = EditableCombo("ComboBoxUser", box);
    SetHint(comboUser_, QStringLiteral("请输入纳税人流水号非零位"));
    fields_->addRow(labelUser_, comboUser_);

    auto* labelSubUser = new QLabel(QStringLiteral("分用户账户"), box);
    labelSubUser->setObjectName("LabelSubUser");
    comboSubUser_ = EditableCombo("ComboBoxSubUser", box);
    fields_->addRow(labelSubUser, comboSubUser_);

    auto* labelPassword = new QLabel(QStringLiteral("网络密码"), box);
    labelPassword->setObjectName("LabelPassword");
    editPassword_ = new QLineEdit(box);
    editPassword_->setObjectName("EditPassword");
    editPassword_->setEchoMode(QLineEdit::Password);
    editPassword_->setStyleSheet("lineedit-password-character: 42;");  // "*"
    fields_->addRow(labelPassword, editPassword_);

    auto* labelCa = new QLabel(QStringLiteral("CA证书"), box);
    labelCa->setObjectName("LabelCA");
    comboCa_ = new QComboBox(box);
    comboCa_->setObjectName("ComboBoxCA");
    // The item position is the index handed to controller_.ChooseCa: 0 for the first item, 1 for
    // the second.
    comboCa_->addItems({QStringLiteral("澜州CA"), QStringLiteral("颐信CA")});
    fields_->addRow(labelCa, comboCa_);
    return box;
}

QWidget* TFormLoad::BuildButtons()
{
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 4, 0, 0);
    buttonNetSet_ = Button("ButtonNetSet", QStringLiteral("网络设置"), row);
    SetHint(buttonNetSet_, QStringLiteral("网络设置"));
    buttonBackup_ = Button("ButtonBackup", QStringLiteral("备份还原"), row);
    SetHint(buttonBackup_, QStringLiteral("备份还原"));
    buttonLogin_ = Button("ButtonLogin", QStringLiteral("登录"), row);
    buttonLogin_->setMinimumWidth(84);
    buttonClose_ = Button("ButtonClose", QStringLiteral("关闭"), row);
    buttonClose_->setMinimumWidth(84);
    layout->addWidget(buttonNetSet_);
    layout->addWidget(buttonBackup_);
    layout->addStretch();
    layout->addWidget(buttonLogin_);
    layout->addWidget(buttonClose_);
    return row;
}

void TFormLoad::ConnectWidgets()
{
    // toggled fires both for the radio that is checked and for the one that loses the check. The
    // handler runs only on true, so each switch calls it once, with the value of the new choice.
    auto onChecked = [this](QRadioButton* radio, auto handler, auto value) {
        connect(radio, &QRadioButton::toggled, this, [this, handler, value](bool checked) {
            if (checked)
                (this->*handler)(value);
        });
    };
    onChecked(radioOnline_, &TFormLoad::OnModeChosen, WorkMode::Online);
    onChecked(radioOffline_, &TFormLoad::OnModeChosen, WorkMode::Offline);
    onChecked(radioSingle_, &TFormLoad::OnKindChosen, LoginKind::Single);
    onChecked(radioSub_, &TFormLoad::OnKindChosen, LoginKind::SubUser);
    onChecked(radioOfficer_, &TFormLoad::OnKindChosen, LoginKind::TaxOfficer);

    // Every edit of the user text reloads the sub-user list for that text, but only while the kind
    // shows sub-users.
    connect(comboUser_, &QComboBox::editTextChanged, this, &TFormLoad::OnUserTextChanged);
    // Focus-out on the two editable boxes is caught in eventFilter; the combos send no signal when
    // focus leaves them.
    comboUser_->installEventFilter(this);
    comboSubUser_->installEventFilter(this);
    // Enter in the password field logs in, the same as the login button.
    connect(editPassword_, &QLineEdit::returnPressed, this, &TFormLoad::OnLogin);
    // The items were added before this connection, so selecting the first item at construction
    // does not reach ChooseCa; only later changes do.
    connect(comboCa_, &QComboBox::currentIndexChanged, this,
            [this](int index) { controller_.ChooseCa(index); });
    connect(buttonLogin_, &QPushButton::clicked, this, &TFormLoad::OnLogin);
    connect(buttonClose_, &QPushButton::clicked, this, &QWidget::close);
    connect(buttonNetSet_, &QPushButton::clicked, this, [this] {
        TFormNetSet::Run(controller_.Store(), controller_.Config(), controller_.Context(), prompter_, this);
    });
    connect(buttonBackup_, &QPushButton::clicked, this, &TFormLoad::OnBackup);

    // Tab runs user, sub-user, password, then the login button. The CA box and the radios are
    // outside this chain.
    setTabOrder(comboUser_, comboSubUser_);
    setTabOrder(comboSubUser_, editPassword_);
    setTabOrder(editPassword_, buttonLogin_);
}

// Selecting the remembered choices runs their handlers as a click would.
void TFormLoad::RestoreChoices()
{
    // Each radio is checked with its signals blocked and its handler is then called directly. The
    // handler therefore runs exactly once, even when the radio was already checked and toggled
    // would not fire.
    const WorkMode mode = controller_.RememberedMode();
    // Any mode other than Offline selects the online radio.
    QRadioButton* modeRadio = mode == WorkMode::Offline ? radioOffline_ : radioOnline_;
    {
        const QSignalBlocker blocker(modeRadio);
        modeRadio->setChecked(true);
    }
    OnModeChosen(mode);

    const LoginKind kind = controller_.RememberedKind();
    // Any kind other than SubUser or TaxOfficer falls back to the single-user radio.
    QRadioButton* kindRadio = kind == LoginKind::SubUser      ? radioSub_
                              : kind == LoginKind::TaxOfficer ? radioOfficer_
                                                              : radioSingle_;
    {
        const QSignalBlocker blocker(kindRadio);
        kindRadio->setChecked(true);
    }
    OnKindChosen(kind);
}

void TFormLoad::OnModeChosen(WorkMode mode)
{
    controller_.ChooseMode(mode);
}

void TFormLoad::OnKindChosen(LoginKind kind)
{
    // ChooseKind runs first, because OnUserTextChanged reads the kind back from the controller's
    // context.
    controller_.ChooseKind(kind);
    labelUser_->setText(Q(LoginController::UserLabel(kind)));
    FillUsers(kind);
    const bool subUser = LoginController::ShowsSubUser(kind);
    // Uses the user text that FillUsers kept, so the sub-users shown belong to the user still in
    // the box.
    if (subUser)
        FillSubUsers(comboUser_->currentText());
    // Hiding the row shrinks the window, because the layout has a fixed size.
    fields_->setRowVisible(comboSubUser_, subUser);
}

void TFormLoad::OnUserTextChanged(const QString& text)
{
    if (LoginController::ShowsSubUser(controller_.Context().UserKind))
        FillSubUsers(text);
}

bool TFormLoad::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        // Opening the drop-down list or another window does not leave the box.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A focus change of any other reason counts as leaving the box.
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            if (watched == comboUser_)
                OnLeaveUserBox();
            else if (watched == comboSubUser_)
                OnLeaveSubUserBox();
        }
    }
    // The event is never consumed here, so the combo still gets its own focus-out handling.
    return QWidget::eventFilter(watched, event);
}

void TFormLoad::OnLeaveUserBox()
{
    // The controller returns the text the box should hold after leaving it. The text is set only
    // when it differs, so an unchanged user box does not fire editTextChanged and reload the
    // sub-users.
    const QString left = Q(controller_.LeaveUserBox(comboUser_->currentText().toStdString()));
    if (left != comboUser_->currentText())
        comboUser_->setEditText(left);
}

void TFormLoad::OnLeaveSubUserBox()
{
    const QString left = Q(controller_.LeaveSubUserBox(comboSubUser_->currentText().toStdString()));
    if (left != comboSubUser_->currentText())
        comboSubUser_->setEditText(left);
}

void TFormLoad::OnLogin()
{
    // The draft takes the text as typed; any checking of it happens in controller_.Login.
    const LoginDraft draft{comboUser_->currentText().toStdString(),
                           comboSubUser_->currentText().toStdString(),
                           editPassword_->text().toStdString()};
    const LoginOutcome outcome = controller_.Login(draft);
    // The password is cleared after every attempt, whether it succeeded or failed.
    editPassword_->clear();
    Focus(outcome.focus);
    if (outcome.loggedIn)
        emit loggedIn();
}

void TFormLoad::Focus(LoginField field)
{
    // Any other LoginField leaves the focus where it was.
    if (field == LoginField::User)
        comboUser_->setFocus();
    else if (field == LoginField::SubUser)
        comboSubUser_->setFocus();
    else if (field == LoginField::Password)
        editPassword_->setFocus();
}

// Before anyone has logged in; a restored database brings its own users.
void TFormLoad::OnBackup()
{
    // A function-local static, so the clock outlives the ErrorLog and window that refer to it.
    // Errors are logged under the program directory because no user is logged in yet.
    static const SystemClock clock;
    const std::string& programDir = controller_.Context().ProgramDir;
    const ErrorLog log(programDir, clock);
    TFormCopytoFlie::Run(controller_.Store(), controller_.Config(), log, clock, prompter_, programDir, this);
    // After a restore, the user list and, where shown, the sub-user list are reloaded for the
    // current kind.
    const LoginKind kind = controller_.Context().UserKind;
    FillUsers(kind);
    if (LoginController::ShowsSubUser(kind))
        FillSubUsers(comboUser_->currentText());
}

void TFormLoad::FillUsers(LoginKind kind)
{
    ReplaceItems(comboUser_, controller_.LoadNsr(kind));
}

void TFormLoad::FillSubUsers(const QString& userName)
{
    ReplaceItems(comboSubUser_, controller_.LoadUser(userName.toStdString()));
}

} // namespace kvnt
