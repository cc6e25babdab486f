#pragma once
#include "aftercare/AftercarePorts.h"
#include "aftercare/InvoiceLookup.h"
#include "foundation/DataSet.h"
#include "foundation/ui/WindowGuard.h"

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QTabWidget;
class QTableView;

namespace kvnt {

class DataSetModel;
class LookupFooter;

// The invoice chosen in the lookup for voiding or red-lettering.
struct ProcessingTarget {
    ProcessingMode mode;
    std::string kind;
    std::string machineCode, machineNumber;  // the row's 发票代码 and 发票号码
};

// 发票信息: the user lists the normal invoices of a kind issued in a date range (or fetches one
// from the bureau by its numbers) and hands the chosen one to the processing window of its kind.
class TFpxxForm : public QDialog {
    Q_OBJECT
public:
    // Opens the processing window of the target's kind on the fetched invoice; true when the
    // invoice's status changed (its row then leaves the list). Kinds without a window open nothing.
    using Opener = std::function<bool(const ProcessingTarget&, const DataSet& main, const DataSet& detail)>;

    TFpxxForm(AftercarePorts ports, Opener opener, QWidget* parent = nullptr);

    void LocalQuery();    // 【提取信息】
    void ServerQuery();   // the button beside the tab pages
    void Process(ProcessingMode mode);  // "红字处理" (1) and "  作废处理  " (2)
    void SetExact(bool on);
    // "查看PDF副本": the kept PDF copy of the current row, through the desktop's PDF viewer.
    void OpenCopy();
    // How a PDF file is opened (the desktop's viewer unless replaced); false when it could not be.
    using FileOpener = std::function<bool(const std::string& path)>;
    void SetFileOpener(FileOpener opener) { openFile_ = std::move(opener); }

    const DataSet& List() const { return list_; }
    QString StatusPanel(int panel) const;
    QString FooterText(int column) const;

private:
    QWidget* BuildQueryBar();
    QWidget* BuildExactBar();
    std::string Kind() const;
    std::string KindName() const;
    void ShowList(const char* source, const std::string& amountFooter);
    void SetStatus(int panel, const QString& text);
    int CurrentRow() const;
    void RunProcess(ProcessingMode mode);

    AftercarePorts p_;
    Opener opener_;
    FileOpener openFile_;
    WindowGuard guard_;
    InvoiceLookup lookup_;
    DataSet list_, main_, detail_;
    QComboBox* kind_ = nullptr;
    QDateEdit* from_ = nullptr;
    QDateEdit* to_ = nullptr;
    QPushButton* localQuery_ = nullptr;
    QCheckBox* exact_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QLineEdit* no1_ = nullptr;
    QLineEdit* no2_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLineEdit* number_ = nullptr;
    QPushButton* serverQuery_ = nullptr;
    DataSetModel* model_ = nullptr;
    QSortFilterProxyModel* proxy_ = nullptr;
    QTableView* grid_ = nullptr;
    LookupFooter* footer_ = nullptr;
    QLabel* status_[3] = {nullptr, nullptr, nullptr};
};

} // namespace kvnt
