/*
 * Single-user counterpart of the sub-user window: two buttons call Activation's single-user apply
 * and activate functions. link_, keyLoading_ and activation_ are built from ports_ in their header
 * order, and activation_ gets EndProgram as its end-of-program callback. Activation fills
 * ownStock_, which OwnStock exposes.
 */
#include "stock/ui/TFormUdateNsrzgHD.h"

#include "stock/ui/StockWidgets.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvnt {
namespace {

constexpr const char* Caption = "发票资格核定修改申请";

} // namespace

TFormUdateNsrzgHD::TFormUdateNsrzgHD(StockWindowPorts ports, QWidget* parent)
    : QDialog(parent), ports_(std::move(ports)),
      link_({ports_.login, ports_.config, ports_.prompter, ports_.clock, ports_.log, ports_.client,
             ports_.certificates, std::string(Caption) + "窗体"}),
      keyLoading_(KeyLoadingFor(ports_, link_, Caption)),
      activation_({ports_.login, ports_.prompter, ports_.clock, ports_.log, link_, keyLoading_.get(),
                   [this] { EndProgram(); }})
{
    setObjectName("TFormUdateNsrzgHD");
    setWindowTitle(QString::fromUtf8(Caption));
    auto* kind = new QLabel(QStringLiteral("单用户"), this);
    kind->setObjectName("LabelUserType");
    kind->setStyleSheet("font-size: 16px; font-weight: bold; color: #1f4e8c;");
    auto* activate = WideButton(QStringLiteral("开 票 功 能 激 活"), "ButtonActivate", this);
    auto* apply = WideButton(QStringLiteral("信 息 维 护 申 请"), "ButtonApply", this);
    connect(apply, &QPushButton::clicked, this, [this] { activation_.ApplySingleUser(); });
    connect(activate, &QPushButton::clicked, this, [this] { activation_.ActivateSingleUser(ownStock_); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(kind);
    layout->addLayout(NotesAndButtons({ActivationNote(this)}, {activate, apply}), 1);
    resize(720, 300);
}

void TFormUdateNsrzgHD::EndProgram()
{
    // The window closes before the program is told to end. No guard flag is kept here, because
    // this dialog does not override done.
    close();
    ports_.endProgram();
}

} // namespace kvnt
