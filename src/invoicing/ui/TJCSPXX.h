#pragma once
#include "foundation/DataSet.h"

#include <QDialog>

class QTableView;

namespace kvnt {

class DataSetModel;
class InvoiceSession;
struct LoginContext;

// "结存信息与发票信息": the stock ranges and the amount limits of the hall, read-only.
// Opened modally from the issuing, offline issuing and void windows.
class TJCSPXX : public QDialog {
    Q_OBJECT
public:
    TJCSPXX(const InvoiceSession& session, const LoginContext& login, QWidget* parent = nullptr);
    ~TJCSPXX() override;

private:
    QTableView* MakeGrid(const char* objectName, DataSetModel* model);

    // Offline the key fills these; until the key operations arrive they stay empty.
    DataSet offlineStock_;
    DataSet offlineLimits_;
    DataSetModel* stockModel_ = nullptr;
    DataSetModel* limitsModel_ = nullptr;
};

} // namespace kvnt
