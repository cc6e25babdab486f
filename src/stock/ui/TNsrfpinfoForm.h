#pragma once
#include "foundation/DataSet.h"

#include <QDialog>

class QTableView;

namespace kvnt {

class DataSetModel;

// "纳税人现有发票与可开金额信息": the taxpayer's limits of the sub-user window. Made once and reused
// while the program runs; shown beside the sub-user window without blocking it.
class TNsrfpinfoForm : public QDialog {
    Q_OBJECT
public:
    explicit TNsrfpinfoForm(QWidget* parent = nullptr);

    // Shows the limits over `owner`, which must call Release before it goes.
    void ShowFor(QWidget* owner, const DataSet& limits);
    // Hides the window and lets go of the owner and its limits.
    void Release();

    QTableView* Grid() const { return grid_; }

private:
    DataSet none_;
    DataSetModel* model_;
    QTableView* grid_;
};

} // namespace kvnt
