/*
 * Dialog that edits one server entry in NetworkSettings: name, address, port and the TLS choice.
 * Add fills in the new-server defaults and switches to writing a new row. Save writes through
 * AddServer, or through UpdateServer keyed by the row's previous name, and emits saved only when
 * the write succeeds.
 */
#include "maintenance/ui/TFormHostInfo.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvnt {

namespace {

QLineEdit* Edit(const char* name, const std::string& text, QWidget* parent)
{
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    edit->setObjectName(QString::fromUtf8(name));
    return edit;
}

QPushButton* Button(const char* name, const QString& caption, QWidget* parent)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromUtf8(name));
    // With autoDefault off, pressing Enter in a field does not press Add or Save.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TFormHostInfo::TFormHostInfo(NetworkSettings& settings, const HostInfoView& view, QWidget* parent)
    : QDialog(parent), settings_(settings), editedName_(view.editable ? view.fields.name : std::string())
{
    setObjectName(QStringLiteral("TFormHostInfo"));
    setWindowTitle(QStringLiteral("主机信息"));
    editName_ = Edit("EditName", view.fields.name, this);
    editAddress_ = Edit("EditAddress", view.fields.address, this);
    editPort_ = Edit("EditPort", view.fields.port, this);
    checkTls_ = new QCheckBox(QStringLiteral("加密连接（HTTPS，校验服务器证书）"), this);
    checkTls_->setObjectName(QStringLiteral("CheckBoxTls"));
    checkTls_->setChecked(view.fields.tls);
    BuildWidgets();
    SetEditsEnabled(view.editable);
    // Save starts disabled; only typing, a TLS click or Add enables it.
    buttonSave_->setEnabled(false);

    // textEdited fires only on user typing, not on setText, so OnAdd's filling in does not trigger
    // this; OnAdd enables Save itself.
    for (QLineEdit* edit : {editName_, editAddress_, editPort_})
        connect(edit, &QLineEdit::textEdited, this, [this] { buttonSave_->setEnabled(true); });
    connect(checkTls_, &QCheckBox::clicked, this, [this] { buttonSave_->setEnabled(true); });
    connect(buttonAdd_, &QPushButton::clicked, this, &TFormHostInfo::OnAdd);
    connect(buttonSave_, &QPushButton::clicked, this, &TFormHostInfo::OnSave);
}

void TFormHostInfo::BuildWidgets()
{
    auto* group = new QGroupBox(QStringLiteral("服务器主机设置"), this);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("服务器名"), editName_);
    form->addRow(QStringLiteral("ip地址"), editAddress_);
    form->addRow(QStringLiteral("端口号"), editPort_);
    form->addRow(QString(), checkTls_);
    editName_->setMinimumWidth(220);

    buttonAdd_ = Button("ButtonAdd", QStringLiteral("增加"), this);
    buttonSave_ = Button("ButtonSave", QStringLiteral("保存"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(buttonAdd_);
    buttons->addWidget(buttonSave_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    // The dialog is held at the size its layout asks for.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFormHostInfo::SetEditsEnabled(bool enabled)
{
    for (QLineEdit* edit : {editName_, editAddress_, editPort_})
        edit->setEnabled(enabled);
    // The TLS box is usable only while editing and when the settings report TLS available.
    checkTls_->setEnabled(enabled && settings_.TlsAvailable());
}

ServerFields TFormHostInfo::Fields() const
{
    return {editName_->text().toStdString(), editAddress_->text().toStdString(), editPort_->text().toStdString(),
            checkTls_->isChecked()};
}

void TFormHostInfo::OnAdd()
{
    newRow_ = true;
    editName_->setText(QString::fromStdString(NewServerDefaults.name));
    editAddress_->setText(QString::fromStdString(NewServerDefaults.address));
    editPort_->setText(QString::fromStdString(NewServerDefaults.port));
    checkTls_->setChecked(NewServerDefaults.tls);
    SetEditsEnabled(true);
    buttonSave_->setEnabled(true);
    // Add stays disabled until a save succeeds, so the new row is saved before another can be
    // started.
    buttonAdd_->setEnabled(false);
    editName_->setFocus();
    editName_->selectAll();
}

void TFormHostInfo::OnSave()
{
    const ServerFields fields = Fields();
    const bool written = newRow_ ? settings_.AddServer(fields) : settings_.UpdateServer(editedName_, fields);
    // On a refused write the mode, the name and the buttons stay as they were, so the fields can
    // be corrected and saved again.
    if (!written)
        return;
    // From now on "保存" edits the row just written.
    editedName_ = fields.name;
    newRow_ = false;
    buttonSave_->setEnabled(false);
    buttonAdd_->setEnabled(true);
    emit saved();
}

} // namespace kvnt
