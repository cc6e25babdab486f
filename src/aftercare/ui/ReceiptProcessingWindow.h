#pragma once
#include "aftercare/ReceiptProcessing.h"
#include "aftercare/ui/TFpxxForm.h"
#include "foundation/ui/WindowGuard.h"

#include <QDialog>

#include <array>
#include <map>
#include <memory>
#include <string>

class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace kvnt {

class FocusLeave;
class RememberedNames;

// 发票处理: the processing window of every kind (TFormTYFPZFHZ, TFormJZYZFHZ, TFormXSFPCL,
// TFormBXYFPCL are its object names), drawn like the paper invoice from the kind's row of the
// processing table. It voids the invoice or issues its red-letter invoice on the next blank form.
class ReceiptProcessingWindow : public QDialog {
    Q_OBJECT
public:
    ReceiptProcessingWindow(ReceiptProcessing& processing, QWidget* parent = nullptr);
    ~ReceiptProcessingWindow() override;

    // Opens the window of the target's kind on the lookup's fetched invoice, modally; true when
    // the target's local status changed. A kind without a processing window opens nothing.
    static bool Run(const ProcessingPorts& ports, const ProcessingTarget& target, const DataSet& main,
                    const DataSet& detail, QWidget* parent);

    // The confirm button ("确定红字" / "确定作废").
    void Confirm();
    bool StatusChanged() const { return statusChanged_; }
    bool Printed() const { return printed_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildSheet();
    QWidget* BuildLines();
    int BuildExtras(QGridLayout& grid, int row);
    void BuildFoot(QGridLayout& grid, int row);
    QFrame* Box(QWidget* content);
    QFrame* CaptionBox(const QString& text);
    void Fill(const ReceiptView& view);
    void ShowCodes(const ReceiptView& view);
    void ApplyShowState();
    void OnLeft(QObject* widget);
    void RememberDrawer();
    void DrawerMenu(const QPoint& at);
    QLabel* Value(const QString& name);

    ReceiptProcessing& processing_;
    WindowGuard guard_;
    std::unique_ptr<RememberedNames> names_;
    FocusLeave* leave_ = nullptr;
    bool shown_ = false;
    bool statusChanged_ = false;
    bool printed_ = false;

    QLabel* title_ = nullptr;
    QLineEdit* no_[3] = {nullptr, nullptr, nullptr};
    QLabel* date_ = nullptr;
    QLabel* codeLabel_ = nullptr;
    QLabel* numberLabel_ = nullptr;
    QPlainTextEdit* codes_ = nullptr;
    QLabel* picture_ = nullptr;
    QPlainTextEdit* culture_ = nullptr;
    std::vector<std::vector<QLabel*>> cells_;
    std::map<std::string, QWidget*> extras_;
    QLabel* capitals_ = nullptr;
    QLabel* amount_ = nullptr;
    QLabel* taxOffice_ = nullptr;
    QComboBox* drawer_ = nullptr;
    std::array<QWidget*, 2> reasonBoxes_{};  // its caption and its memo, in the sheet's columns
    QPlainTextEdit* reason_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* confirm_ = nullptr;
};

} // namespace kvnt
