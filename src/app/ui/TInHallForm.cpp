#include "app/ui/TInHallForm.h"

#include "foundation/AppTitle.h"
#include "foundation/LoginContext.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvnt {

namespace {

QString UserKindText(const LoginContext& login)
{
    if (login.UserKind == "1")
        return QStringLiteral("分用户 %1").arg(QString::fromStdString(login.FYHH));
    if (login.UserKind == "2")
        return QStringLiteral("税管员");
    return QStringLiteral("单用户");
}

QLabel* Value(const std::string& text, QWidget* parent)
{
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

TInHallForm::TInHallForm(const LoginContext& login, QWidget* parent) : QDialog(parent)
{
    setObjectName("TInHallForm");
    setWindowTitle(QString::fromUtf8(LongAppTitle));
    setMinimumWidth(520);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    const bool officer = login.UserKind == "2";
    if (officer) {
        form->addRow(QStringLiteral("税务人员："), Value(login.NSRLSH, this));
        form->addRow(QStringLiteral("登录信息："), Value(login.NSR_MC, this));
    } else {
        form->addRow(QStringLiteral("纳税人名称："), Value(login.NSR_MC, this));
        form->addRow(QStringLiteral("纳税人流水号："), Value(login.NSRLSH, this));
        form->addRow(QStringLiteral("纳税人识别号："), Value(login.NSRSBH, this));
        form->addRow(QStringLiteral("主管税务机关："), Value(login.SWJG_MC, this));
    }
    auto* kind = new QLabel(UserKindText(login), this);
    kind->setObjectName("LabelUserKind");
    form->addRow(QStringLiteral("用户类型："), kind);
    form->addRow(QStringLiteral("开票状态："),
                 new QLabel(login.Mode == "1" ? QStringLiteral("离线") : QStringLiteral("在线"), this));
    form->addRow(QStringLiteral("业务日期："), Value(login.ServerDate, this));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* quit = buttons->addButton(QStringLiteral("退出系统"), QDialogButtonBox::RejectRole);
    quit->setObjectName("ButtonQuit");
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    auto* banner = new QLabel(QString::fromUtf8(LongAppTitle), this);
    banner->setStyleSheet("font-size: 18pt; font-weight: bold; padding: 8px;");
    banner->setAlignment(Qt::AlignCenter);
    layout->addWidget(banner);
    layout->addLayout(form);
    layout->addStretch();
    layout->addWidget(buttons);
}

} // namespace kvnt
