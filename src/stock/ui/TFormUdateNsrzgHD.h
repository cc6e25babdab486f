#pragma once
#include "foundation/DataSet.h"
#include "stock/Activation.h"
#include "stock/KeyLoading.h"
#include "stock/SubUserLink.h"
#include "stock/ui/StockWindowPorts.h"

#include <QDialog>
#include <memory>

namespace kvnt {

// "发票资格核定修改申请": a single user switches its invoicing off, so that the bureau can change
// its qualification, and on again. Either switch ends the program.
class TFormUdateNsrzgHD : public QDialog {
    Q_OBJECT
public:
    explicit TFormUdateNsrzgHD(StockWindowPorts ports, QWidget* parent = nullptr);

    const DataSet& OwnStock() const { return ownStock_; }

private:
    void EndProgram();

    StockWindowPorts ports_;
    SubUserLink link_;
    std::unique_ptr<KeyLoading> keyLoading_;
    Activation activation_;
    DataSet ownStock_;
};

} // namespace kvnt
