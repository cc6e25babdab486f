/*
 * Builds the network-settings dialog and keeps its widgets in step with a NetworkSettings object
 * that holds all the state. The constructor builds and connects the widgets, then opens the
 * settings and fills the window from them. ShowSettings refills everything from the settings: the
 * server list, the chosen entry and the proxy fields. ShowState only refreshes the captions,
 * checks, visibility and enabling that depend on the current choices. Each user action calls one
 * NetworkSettings method and then one of these two refreshers; the host-info window reaches
 * ShowSettings through its saved signal.
 */
#include "maintenance/ui/TFormNetSet.h"

#include "maintenance/ui/TFormHostInfo.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kvnt {

namespace {

// Turning autoDefault off keeps a focused button from becoming the dialog's default, so Enter in a
// line edit does not press whichever button last had focus.
QPushButton* Button(const char* name, const QString& caption, const QString& hint, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setToolTip(hint);
    button->setAutoDefault(false);
    return button;
}

QLineEdit* Edit(const char* name, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    return edit;
}

// Sets the text only when it differs, so that typing keeps its cursor.
void ShowText(QLineEdit* edit, const std::string& text)
{
    const QString value = QString::fromStdString(text);
    if (edit->text() != value)
        edit->setText(value);
}

} // namespace

// Without a secrets argument the window owns a ProgramSecrets built from config and binds
// settings_ to it. With one, ownSecrets_ stays null and settings_ refers to the caller's store for
// the window's whole life.
TFormNetSet::TFormNetSet(LocalStore& store, const AppConfig& config, LoginContext& login, Prompter& prompter,
                         QWidget* parent, SecretStore* secrets)
    : QDialog(parent), ownSecrets_(secrets ? nullptr : std::make_unique<ProgramSecrets>(config)),
      settings_(store, config, login, prompter, secrets ? *secrets : *ownSecrets_)
{
    setObjectName(QStringLiteral("TFormNetSet"));
    setWindowTitle(QStringLiteral("网络设置"));
    BuildWidgets();
    ConnectWidgets();
    // Open runs after ConnectWidgets, and ShowSettings reads the opened list and proxy. The fill
    // raises none of the connected user signals (textActivated, idClicked, textEdited), so nothing
    // is written back during setup.
    settings_.Open();
    ShowSettings();
}

// This passes no secrets, so the window uses its own ProgramSecrets; exec blocks until the stack
// window closes.
void TFormNetSet::Run(LocalStore& store, const AppConfig& config, LoginContext& login, Prompter& prompter,
                      QWidget* parent)
{
    TFormNetSet window(store, config, login, prompter, parent);
    window.exec();
}

void TFormNetSet::BuildWidgets()
{
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildServerGroup());
    layout->addWidget(BuildProxyGroup());
    layout->addLayout(BuildButtons());
    // With SetFixedSize the dialog always takes the layout's size hint, so a longer password note
    // resizes the window rather than clipping it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QWidget* TFormNetSet::BuildServerGroup()
{
    auto* group = new QGroupBox(QStringLiteral("服务器设置"), this);
    comboServer_ = new QComboBox(group);
    comboServer_->setObjectName(QStringLiteral("ComboBoxServer"));
    comboServer_->setMinimumWidth(240);
    // CustomContextMenu makes a right click emit customContextMenuRequested, which OnServerMenu
    // turns into the delete menu.
    comboServer_->setContextMenuPolicy(Qt::CustomContextMenu);
    // This is only the first caption; ShowState replaces it with LookEditCaption for the chosen
    // row.
    buttonLookEdit_ = Button("ButtonLookEdit", QString::fromUtf8(NetworkSettings::LookCaption), QString(), group);

    // The action is parented to the window, not to a menu, so it outlives each short-lived menu in
    // OnServerMenu and carries the visibility flag that menu checks.
    actionDelete_ = new QAction(QStringLiteral("删除"), this);
    actionDelete_->setObjectName(QStringLiteral("ActionDelete"));

    // Shows the chosen server's mark; it is set in the host-info window ("修改").
    checkTls_ = new QCheckBox(QStringLiteral("加密连接（HTTPS）"), group);
    checkTls_->setObjectName(QStringLiteral("CheckBoxTls"));
    checkTls_->setEnabled(false);
    checkTls_->setToolTip(QStringLiteral("在“主机信息”中设置"));

    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QStringLiteral("选择服务器："), group);
    label->setBuddy(comboServer_);
    row->addWidget(label);
    row->addWidget(comboServer_, 1);
    row->addWidget(buttonLookEdit_);
    auto* layout = new QVBoxLayout(group);
    layout->addLayout(row);
    layout->addWidget(checkTls_);
    return group;
}

QWidget* TFormNetSet::BuildProxyGroup()
{
    auto* group = new QGroupBox(QStringLiteral("代理服务器设置"), this);
    proxyChoice_ = new QButtonGroup(this);
    auto* choices = new QHBoxLayout;
    const std::pair<const char*, const char*> radios[] = {
        {"RadioNoProxy", "不用代理"}, {"RadioBrowserProxy", "按浏览器设置"}, {"RadioCustomProxy", "按如下设置"}};
    // The ids 0, 1, 2 follow the array order and are cast straight to and from ProxyChoice in
    // ShowSettings and DraftFromWidgets, so this order must match that enum.
    int id = 0;
    for (const auto& [name, caption] : radios) {
        auto* radio = new QRadioButton(QString::fromUtf8(caption), group);
        radio->setObjectName(QString::fromUtf8(name));
        proxyChoice_->addButton(radio, id++);
        choices->addWidget(radio);
    }
    choices->addStretch();

    editProxyHost_ = Edit("EditProxyHost", group);
    editProxyPort_ = Edit("EditProxyPort", group);
    editProxyUser_ = Edit("EditProxyUser", group);
    editProxyPassword_ = Edit("EditProxyPassword", group);
    editProxyPassword_->setEchoMode(QLineEdit::Password);
    editProxyPassword_->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));  // "*"

    auto* edits = new QGridLayout;
    const std::pair<const char*, QLineEdit*> fields[] = {{"代理服务器地址：", editProxyHost_},
                                                         {"代理服务器端口：", editProxyPort_},
                                                         {"代理用户名称：", editProxyUser_},
                                                         {"代理用户密码：", editProxyPassword_}};
    int row = 0;
    for (const auto& [caption, edit] : fields) {
        auto* label = new QLabel(QString::fromUtf8(caption), group);
        label->setBuddy(edit);
        edits->addWidget(label, row, 0, Qt::AlignRight);
        edits->addWidget(edit, row, 1);
        ++row;
    }
    labelPasswordNote_ = new QLabel(group);
    labelPasswordNote_->setObjectName(QStringLiteral("LabelPasswordNote"));
    // Word wrap and a 360-pixel cap let a long note grow downward instead of widening the
    // fixed-size window.
    labelPasswordNote_->setWordWrap(true);
    labelPasswordNote_->setMaximumWidth(360);
    edits->addWidget(labelPasswordNote_, row, 1);
    edits->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(group);
    layout->addLayout(choices);
    layout->addLayout(edits);
    return group;
}

QLayout* TFormNetSet::BuildButtons()
{
    buttonTest_ = Button("ButtonTest", QStringLiteral("测试"), QStringLiteral("测试网络"), this);
    buttonOk_ = Button("ButtonOk", QStringLiteral("确定"), QStringLiteral("确定保存"), this);
    buttonCancel_ = Button("ButtonCancel", QStringLiteral("取消"), QStringLiteral("返回主界面"), this);
    auto* row = new QHBoxLayout;
    row->addWidget(buttonTest_);
    row->addStretch();
    row->addWidget(buttonOk_);
    row->addWidget(buttonCancel_);
    return row;
}

void TFormNetSet::ConnectWidgets()
{
    // textActivated fires only on a user choice and carries the item text, which is the server
    // name ChooseServer expects.
    connect(comboServer_, &QComboBox::textActivated, this, &TFormNetSet::OnServerChosen);
    connect(comboServer_, &QWidget::customContextMenuRequested, this, &TFormNetSet::OnServerMenu);
    // Radio clicks and keystrokes in the four edits all land in the same slot, which rebuilds the
    // whole draft; the id that idClicked carries is dropped.
    connect(proxyChoice_, &QButtonGroup::idClicked, this, &TFormNetSet::OnProxyChanged);
    // textEdited fires only for user typing, not for setText, so the refill in ShowSettings does
    // not re-enter OnProxyChanged.
    for (QLineEdit* edit : {editProxyHost_, editProxyPort_, editProxyUser_, editProxyPassword_})
        connect(edit, &QLineEdit::textEdited, this, &TFormNetSet::OnProxyChanged);
    connect(buttonLookEdit_, &QPushButton::clicked, this, &TFormNetSet::OnLookEdit);
    connect(actionDelete_, &QAction::triggered, this, &TFormNetSet::OnDelete);
    connect(buttonTest_, &QPushButton::clicked, this, &TFormNetSet::OnTest);
    connect(buttonOk_, &QPushButton::clicked, this, &TFormNetSet::OnOk);
    // Cancel only rejects and calls nothing on settings_; OK goes through Confirm.
    connect(buttonCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Everything from the settings: the list, the chosen entry and the proxy part.
void TFormNetSet::ShowSettings()
{
    {
        // The blocker silences the combo while it is cleared and refilled; its scope ends before
        // the proxy part.
        const QSignalBlocker blocker(comboServer_);
        comboServer_->clear();
        for (const ServerRow& row : settings_.Servers())
            comboServer_->addItem(QString::fromStdString(row.name));
        // The rows were just added in Servers order, so Chosen serves as an index into them.
        comboServer_->setCurrentIndex(settings_.Chosen());
    }
    const ProxyDraft& proxy = settings_.Proxy();
    // The enum value is used directly as the button id given in BuildProxyGroup.
    proxyChoice_->button(static_cast<int>(proxy.choice))->setChecked(true);
    ShowText(editProxyHost_, proxy.host);
    ShowText(editProxyPort_, proxy.port);
    ShowText(editProxyUser_, proxy.user);
    ShowText(editProxyPassword_, proxy.password);
    // The note is set here, in the full refill, and not in ShowState.
    labelPasswordNote_->setText(QString::fromStdString(settings_.PasswordNote()));
    // Calling ShowState last makes enabling and captions match the data that was just loaded.
    ShowState();
}

// What follows from the choices: captions, visibility and enabling.
void TFormNetSet::ShowState()
{
    buttonLookEdit_->setText(QString::fromStdString(settings_.LookEditCaption()));
    const ServerRow* chosen = settings_.ChosenRow();
    // ChosenRow may be null when no row is chosen; the box then shows unchecked.
    checkTls_->setChecked(chosen && chosen->tls);
    // This flag also decides in OnServerMenu whether the context menu appears at all.
    actionDelete_->setVisible(settings_.DeleteVisible());
    for (QLineEdit* edit : {editProxyHost_, editProxyPort_, editProxyUser_, editProxyPassword_})
        edit->setEnabled(settings_.ProxyEditsEnabled());
    buttonOk_->setEnabled(settings_.OkEnabled());
}

ProxyDraft TFormNetSet::DraftFromWidgets() const
{
    // After ShowSettings one radio of the exclusive group is always checked, so checkedId is one
    // of 0..2. The fields follow ProxyDraft's order: choice, host, port, user, password.
    return {static_cast<ProxyChoice>(proxyChoice_->checkedId()), editProxyHost_->text().toStdString(),
            editProxyPort_->text().toStdString(), editProxyUser_->text().toStdString(),
            editProxyPassword_->text().toStdString()};
}

void TFormNetSet::OnServerChosen(const QString& name)
{
    settings_.ChooseServer(name.toStdString());
    ShowState();
}

void TFormNetSet::OnProxyChanged()
{
    // Each keystroke passes the complete draft. Only ShowState follows, so the edit being typed
    // into is never rewritten.
    settings_.SetProxy(DraftFromWidgets());
    ShowState();
}

void TFormNetSet::OnLookEdit()
{
    // The host-info window works on the same settings_ with the view LookEdit gives for the
    // current choice. It is modal and lives on the stack, so its connection ends when it is
    // destroyed.
    TFormHostInfo hostInfo(settings_, settings_.LookEdit(), this);
    // A saved row may be new or renamed, so the whole list is rebuilt, not just the state.
    connect(&hostInfo, &TFormHostInfo::saved, this, &TFormNetSet::ShowSettings);
    hostInfo.exec();
}

void TFormNetSet::OnServerMenu(const QPoint& at)
{
    if (!actionDelete_->isVisible())
        return;
    QMenu menu(this);
    menu.addAction(actionDelete_);
    // at comes in the combo's own coordinates, so it is mapped to the screen for the menu.
    menu.exec(comboServer_->mapToGlobal(at));
}

void TFormNetSet::OnDelete()
{
    // The window refreshes only when DeleteChosen reports success; otherwise it stays as it was.
    if (settings_.DeleteChosen())
        ShowSettings();
}

void TFormNetSet::OnTest()
{
    // Qt stacks override cursors, so each busy(true) must be matched by a busy(false) or the wait
    // cursor stays.
    settings_.TestConnection([](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    });
}

void TFormNetSet::OnOk()
{
    // A refused Confirm keeps the window open, and ShowState re-reads the flags afterwards.
    if (settings_.Confirm())
        accept();
    else
        ShowState();
}

} // namespace kvnt
