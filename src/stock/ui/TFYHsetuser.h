#pragma once
#include "foundation/DataSet.h"
#include "stock/Activation.h"
#include "stock/KeyLoading.h"
#include "stock/SubUserLink.h"
#include "stock/SubUserSetup.h"
#include "stock/ui/StockWindowPorts.h"

#include <QDialog>
#include <memory>

class QTabWidget;

namespace kvnt {

class SubUserGrid;
class TNsrfpinfoForm;

// "分用户设置". The main user distributes the taxpayer's stock and amounts among the sub-users and
// switches invoicing on and off on four pages; any other sub-user sees the request panel, with
// which it asks the main user for a distribution. A submission ends the program when the window
// closes.
class TFYHsetuser : public QDialog {
    Q_OBJECT
public:
    static constexpr int MainUserHeight = 600;
    static constexpr int SubUserHeight = 380;

    explicit TFYHsetuser(StockWindowPorts ports, QWidget* parent = nullptr);
    ~TFYHsetuser() override;

    bool IsMainUser() const { return mainUser_; }
    SubUserSetup& Setup() { return setup_; }
    const DataSet& OwnStock() const { return ownStock_; }

    // "分           配" on the stock and amount pages: the dialog for a row of the page's grid;
    // nothing for a row whose holder's invoicing is switched on.
    void OpenStockDialog(std::size_t row);
    void OpenAmountDialog(std::size_t row);
    // "确定提交" for the page shown.
    void Submit();
    void ShowLimits();

protected:
    void done(int result) override;

private:
    void BuildMainUser();
    void BuildRequestPanel();
    QWidget* DistributionPage(SubUserGrid* grid, const QString& note, const char* buttonName,
                              void (TFYHsetuser::*open)(std::size_t));
    QWidget* StockPage();
    QWidget* AmountPage();
    QWidget* OpenPage();
    QWidget* ApplyPage();
    void OpenSelected();
    void ReloadGrids();
    void EndProgram();

    StockWindowPorts ports_;
    bool mainUser_;
    SubUserLink link_;
    std::unique_ptr<KeyLoading> keyLoading_;
    SubUserSetup setup_;
    Activation activation_;
    DataSet ownStock_;  // what a switch-on returned
    std::unique_ptr<TNsrfpinfoForm> ownLimitsForm_;
    TNsrfpinfoForm* limitsForm_;
    QTabWidget* pages_ = nullptr;
    SubUserGrid* stockGrid_ = nullptr;
    SubUserGrid* amountGrid_ = nullptr;
    SubUserGrid* userGrid_ = nullptr;
    bool ended_ = false;
};

} // namespace kvnt
