/*
 * Builds a modal, read-only dialog with two stacked tables: stock ranges above and amount limits
 * below, each a DataSetModel over a DataSet with fixed columns. Online the models read the
 * session's ClientDSNSRJC and ClientDSNSRXKJE. Offline they read offlineStock_ and offlineLimits_,
 * which LoadOfflineStockView fills only when both key reads and an error log are given. The close
 * button accepts the dialog.
 */
#include "invoicing/ui/TJCSPXX.h"

#include "foundation/LoginContext.h"
#include "foundation/ui/DataSetModel.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/OfflineStock.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace kvnt {
namespace {

constexpr auto Centred = Qt::AlignCenter;

// Each entry pairs a dataset field with its header text and, where given, an alignment.
std::vector<DataSetModel::Column> StockColumns()
{
    return {{"FP_MC", QStringLiteral("发票名称")},
            {"FP_DM", QStringLiteral("发票代码"), Centred},
            {"SL", QStringLiteral("数量"), Centred},
            {"QSHM", QStringLiteral("起始发票号码"), Centred},
            {"ZZHM", QStringLiteral("终止发票号码"), Centred}};
}

std::vector<DataSetModel::Column> LimitColumns()
{
    return {{"FP_MC", QStringLiteral("发票名称")},
            {"KKJE", QStringLiteral("限制开票金额"), Qt::AlignRight | Qt::AlignVCenter},
            {"DZZD_JE", QStringLiteral("单张最大金额"), Qt::AlignRight | Qt::AlignVCenter}};
}

} // namespace

TJCSPXX::TJCSPXX(const InvoiceSession& session, const LoginContext& login, QWidget* parent, OfflineKeyReads* keys,
                 const ErrorLog* log)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TJCSPXX"));
    setWindowTitle(QStringLiteral("结存信息与发票信息"));
    setModal(true);

    // Offline the stock and limits come from the tax key into the window's own datasets.
    const bool offline = login.Offline();
    // Without keys or log the offline datasets stay as constructed, so the offline grids show
    // nothing.
    if (offline && keys && log)
        LoadOfflineStockView(*keys, session.ClientlxNsrHdxx, offlineStock_, offlineLimits_, *log);
    stockModel_ = new DataSetModel(offline ? offlineStock_ : session.ClientDSNSRJC, StockColumns(), this);
    limitsModel_ = new DataSetModel(offline ? offlineLimits_ : session.ClientDSNSRXKJE, LimitColumns(), this);

    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    // Not auto-default, so the button does not become the dialog's default when it takes focus.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    // Stretch factors 3 and 2 give the stock table three fifths of the spare height.
    layout->addWidget(MakeGrid("stockGrid", stockModel_), 3);
    layout->addWidget(MakeGrid("limitsGrid", limitsModel_), 2);
    layout->addLayout(buttons);
    resize(640, 420);
}

TJCSPXX::~TJCSPXX() = default;

QTableView* TJCSPXX::MakeGrid(const char* objectName, DataSetModel* model)
{
    auto* grid = new QTableView(this);
    grid->setObjectName(QString::fromUtf8(objectName));
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return grid;
}

} // namespace kvnt
