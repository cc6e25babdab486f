#pragma once
#include "foundation/DataSet.h"

#include <QDialog>

class QTableView;

namespace kvnt {

class DataSetModel;
class ErrorLog;
class InvoiceSession;
class OfflineKeyReads;
struct LoginContext;

// "结存信息与发票信息": the stock ranges and the amount limits of the hall, read-only.
// Opened modally from the issuing, offline issuing and void windows. Offline the grids show the
// tax key's stock and what the key's approval leaves to issue (LoadOfflineStockView); without
// key reads they stay empty.
class TJCSPXX : public QDialog {
    Q_OBJECT
public:
    TJCSPXX(const InvoiceSession& session, const LoginContext& login, QWidget* parent = nullptr,
            OfflineKeyReads* keys = nullptr, const ErrorLog* log = nullptr);
    ~TJCSPXX() override;

private:
    QTableView* MakeGrid(const char* objectName, DataSetModel* model);

    DataSet offlineStock_;
    DataSet offlineLimits_;
    DataSetModel* stockModel_ = nullptr;
    DataSetModel* limitsModel_ = nullptr;
};

} // namespace kvnt
