#pragma once
#include "printing/PrintSettings.h"
#include "printing/ui/IssuePage.h"
#include "printing/ui/QtPrintSettings.h"

#include <QDialog>
#include <QPrinter>

#include <functional>
#include <string>

class QButtonGroup;
class QFrame;
class QLabel;
class QPrintPreviewWidget;
class QSplitter;
class QToolButton;

namespace kvnt {

class AppConfig;
class Prompter;

// 【预览输出与打印设置】: an issue layout on its paper, with the print position adjusted by
// one-pixel moves or by dragging the margin panels, the printer set up, and the page printed.
// Every change of a margin is stored under the layout's print settings name.
class TPreview2Form : public QDialog {
    Q_OBJECT
public:
    TPreview2Form(IssuePage issue, const AppConfig& config, Prompter& prompter, QWidget* parent = nullptr,
                  PrinterCheck printerInstalled = PrinterInstalled);

    const LayoutPage& Page() const { return issue_.page; }
    bool IsRendering() const { return rendering_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolBar(QWidget* bar);
    QWidget* BuildPageArea();
    QFrame* MarginPanel(const char* name, MarginEdge edge);
    void BuildStatusBar(QWidget* bar);

    void Start();
    void Render();
    void PaintPages(QPrinter* printer);
    void ShowProgress(int percent);
    void ShowReadyStatus();
    void SetControlsEnabled(bool enabled);

    void SelectEdge(MarginEdge edge);
    void MoveEdge(MarginMove move);
    void PanelsDragged();
    void ShowPanels(const MarginPanels& panels);
    MarginPanels PanelSizes() const;
    void StoreAndRender();

    void SetUpPrinter();
    void Print();
    void Refresh();
    bool ScrollByWheel(QObject* watched, QEvent* event);

    IssuePage issue_;
    std::string settingsName_;
    const AppConfig& config_;
    Prompter& prompter_;
    PrinterCheck printerInstalled_;
    QtPrintSettings printSettings_;
    QPrinter printer_{QPrinter::HighResolution};

    QPrintPreviewWidget* preview_ = nullptr;
    QWidget* toolBar_ = nullptr;
    QToolButton* backButton_ = nullptr;
    QButtonGroup* zoomButtons_ = nullptr;
    QToolButton* fitWidthButton_ = nullptr;
    QToolButton* moveButtons_[4] = {};  // by MarginMove
    QSplitter* rows_ = nullptr;          // top panel, page row, bottom panel
    QSplitter* columns_ = nullptr;       // left panel, page, right panel
    QFrame* panels_[4] = {};             // by MarginEdge
    QLabel* statusPanels_[3] = {};

    MarginEdge selectedEdge_ = MarginEdge::Left;
    bool started_ = false;
    bool rendering_ = false;
    bool renderAllowed_ = false;
    bool noPrinter_ = false;
    int dragNotices_ = 0;
};

} // namespace kvnt
