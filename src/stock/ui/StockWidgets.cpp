/*
 * Factories for the widgets and layouts the distribution dialogs and windows share. Each widget is
 * created with a parent, so Qt's object tree owns it. The layouts are returned unparented and
 * belong to whatever widget or layout they are added to. The target combo lists sub-users in
 * dataset row order, which is what lets TargetOf map the combo index back to a row.
 */
#include "stock/ui/StockWidgets.h"

#include "foundation/DataSet.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvnt {

QComboBox* SubUserTargets(const DataSet& subUsers, QWidget* parent)
{
    auto* list = new QComboBox(parent);
    list->setObjectName("ComboTarget");
    for (std::size_t row = 0; row < subUsers.RowCount(); ++row)
        list->addItem(QString::fromStdString(subUsers.Text(row, "FYHH")));
    // Nothing is chosen at first. TargetOf then returns two empty strings, which CheckStockMove
    // rejects with its "choose a sub-user" message.
    list->setCurrentIndex(-1);
    return list;
}

ChosenTarget TargetOf(const QComboBox* list, const DataSet& subUsers)
{
    const int row = list->currentIndex();
    if (row < 0)
        return {};
    // The combo index is used as the dataset row. This holds only while `subUsers` keeps the rows
    // it had when SubUserTargets filled the list.
    return {list->currentText().toStdString(), subUsers.Text(static_cast<std::size_t>(row), "SQFP_BJ")};
}

QLineEdit* DialogField(QDialog* dialog, const char* name, const QString& text, bool editable)
{
    auto* edit = new QLineEdit(text, dialog);
    edit->setObjectName(QString::fromUtf8(name));
    edit->setReadOnly(!editable);
    if (!editable)
        edit->setStyleSheet("background: #eef1f5; color: #333333;");
    return edit;
}

QPushButton* WideButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromUtf8(name));
    // With auto-default off, pressing Enter in a dialog field does not trigger this button.
    button->setAutoDefault(false);
    button->setMinimumWidth(140);
    return button;
}

// Stretches on both sides centre the button row, and the stretches above and below the notes
// centre the whole block vertically.
QVBoxLayout* NotesAndButtons(const std::vector<QWidget*>& notes, const std::vector<QPushButton*>& buttons)
{
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* button : buttons)
        row->addWidget(button);
    row->addStretch();
    auto* column = new QVBoxLayout;
    column->addStretch();
    for (QWidget* note : notes)
        column->addWidget(note);
    column->addSpacing(24);
    column->addLayout(row);
    column->addStretch();
    return column;
}

QHBoxLayout* ConfirmButtons(QDialog* dialog, const std::function<void()>& confirm)
{
    auto* ok = new QPushButton(QStringLiteral("确定"), dialog);
    ok->setObjectName("ButtonOk");
    auto* back = new QPushButton(QStringLiteral("返回"), dialog);
    back->setObjectName("ButtonBack");
    ok->setAutoDefault(false);
    back->setAutoDefault(false);
    // "确定" does not close the dialog itself; `confirm` decides whether to accept. The dialog is
    // the connection's context, so the lambda stops being called once the dialog is destroyed.
    QObject::connect(ok, &QPushButton::clicked, dialog, confirm);
    QObject::connect(back, &QPushButton::clicked, dialog, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(back);
    return buttons;
}

QWidget* NoteLabel(const QString& text, QWidget* parent, bool red)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(red ? "color: #c00000; font-size: 13px;" : "color: #1f4e8c; font-size: 13px;");
    return label;
}

QWidget* ActivationNote(QWidget* parent)
{
    auto* note = NoteLabel(QStringLiteral("如果您现在不能开具网络发票，请选择【开票功能激活】。系统将会自动退出。"
                                          "再次登录之后，将可以开具发票。\n"
                                          "注意：如果您需要修改在税务机关办理的资格核定，首先在此模块选择申请。"
                                          "之后系统将自动退出，再次登录后您将不\n"
                                          "能开具发票此时税务机关就可以重新做资格核定了。"),
                           parent, true);
    note->setObjectName("LabelNote");
    return note;
}

} // namespace kvnt
