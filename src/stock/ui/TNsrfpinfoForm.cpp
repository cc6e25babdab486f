/*
 * Non-modal, read-only table of the taxpayer's limits, kept for reuse across owners. The model
 * starts bound to the form's own none_ dataset. ShowFor rebinds it to the owner's limits and
 * reparents the form onto the owner; Release binds it back to none_ and detaches it. So once
 * released, the form refers to nothing of its last owner.
 */
#include "stock/ui/TNsrfpinfoForm.h"

#include "foundation/ui/DataSetModel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kvnt {

TNsrfpinfoForm::TNsrfpinfoForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("TNsrfpinfoForm");
    setWindowTitle(QStringLiteral("纳税人现有发票与可开金额信息"));
    setModal(false);
    // Binding to none_ first gives the view a valid source before any ShowFor.
    model_ = new DataSetModel(none_,
                              {{"FP_MC", QStringLiteral("发票名称"), Qt::AlignCenter},
                               {"DZZD_JE", QStringLiteral("单张限开金额"), DataSetModel::Amount},
                               {"KKJE", QStringLiteral("可开具金额"), DataSetModel::Amount},
                               {"DYZJXK_JE", QStringLiteral("本月增加开具金额"), DataSetModel::Amount}},
                              this);
    grid_ = new QTableView(this);
    grid_->setObjectName("limitsGrid");
    grid_->setModel(model_);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);  // no empty title beside the last one
    for (const auto& [column, width] : {std::pair{0, 220}, {1, 100}, {2, 100}, {3, 120}})
        grid_->setColumnWidth(column, width);

    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName("closeButton");
    // hide, not close: the form stays alive and bound until its owner calls Release.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(grid_);
    layout->addLayout(buttons);
    resize(600, 260);
}

void TNsrfpinfoForm::ShowFor(QWidget* owner, const DataSet& limits)
{
    // A child window of the modal sub-user window, so that it stays usable beside it.
    if (parentWidget() != owner)
        setParent(owner, windowFlags() | Qt::Window);
    model_->Bind(limits);
    show();
    raise();
}

void TNsrfpinfoForm::Release()
{
    hide();
    model_->Bind(none_);
    // Once the parent is nullptr, destroying the owner no longer deletes this form.
    setParent(nullptr, windowFlags() | Qt::Window);
}

} // namespace kvnt
