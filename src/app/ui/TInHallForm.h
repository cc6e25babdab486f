#pragma once
#include "aftercare/AftercarePorts.h"
#include "app/HallSession.h"
#include "app/IdleCountdown.h"
#include "app/NetworkWatch.h"
#include "foundation/ui/WindowGuard.h"
#include "printing/ui/InvoicePrinterQt.h"
#include "printing/ui/QtPrintSettings.h"
#include "invoicing/IssuingTransaction.h"

#include <QDialog>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>

class QCheckBox;
class QFrame;
class QLabel;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace kvnt {

class HttpClient;
class TNsrfpinfoForm;
class TResportMSGForm;

// What the hall takes from outside besides the session's services; tests replace the parts
// that would otherwise wait for real seconds, a network or the end of the process.
struct HallOptions {
    int tickMs = 1000;
    // Ends the program when the idle time has run out or an upgrade has started; by default
    // the application quits.
    std::function<void()> endProgram;
    // The update check of an online start: true when an upgrade has been started and the
    // program is to end. The program sets it (HallUpdateCheck); without it nothing is checked.
    std::function<bool()> autoEscalate;
    // Whether the machine has a network connection; by default the network probe.
    std::function<bool()> networkConnected;
    HttpClient* client = nullptr;  // by default the shared client
    // Whether a printer is installed: the issuing screen's question and the direct print.
    PrinterCheck printerInstalled = PrinterInstalled;
};

// The hall after login: the function tree, the refresh of stock, limits and pictures, the
// idle countdown to the automatic shutdown, the bulletin and the network check. Closing it
// ends the program, after the backup reminder when that is on.
class TInHallForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int PanelEdge = 20;  // pixels at the right area's left edge that show the panel

    explicit TInHallForm(const HallPorts& services, HallOptions options = {}, QWidget* parent = nullptr);
    ~TInHallForm() override;

    HallSession& Session() { return session_; }
    bool ClosingByTimeout() const { return closingByTimeout_; }
    // Opens the window of a function code modally; one of a later release says so.
    void OpenFunction(const std::string& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    QWidget* BuildLeftPanel();
    QWidget* BuildRightArea();
    void BuildStatusBar(QStatusBar* status);
    void BuildOpeners();
    void Display();
    void ShowTree();
    void ShowUserAction();
    void OnCountdownTick();
    void OnNetworkTick();
    void OnBulletinTick();
    void OpenBulletin();
    void OpenIssuing();
    void OpenOfflineIssuing();
    std::string AdvertOf(const std::string& kind);
    void OpenShutdownSetting();
    void OpenLookup();
    AftercarePorts AftercareServices();
    void OpenSubUsers();
    // A switch of invoicing or a sub-user distribution ends the program without the backup question.
    void EndProgram();
    void OnTreeMenu(const QPoint& at);
    void OnRightMenu(const QPoint& at);
    void SetPanelVisible(bool visible);

    HallPorts services_;
    HallOptions options_;
    WindowGuard guard_;
    HallSession session_;
    IdleCountdown countdown_;
    NetworkWatch network_;
    bool closingByTimeout_ = false;
    bool endingProgram_ = false;
    bool endingForUpgrade_ = false;  // Escalate takes over: no backup question on the way out
    bool displayed_ = false;

    QTimer countdownTimer_;
    QTimer bulletinTimer_;
    QTimer networkTimer_;
    std::map<std::string, std::function<void()>> openers_;
    std::unique_ptr<TResportMSGForm> bulletin_;
    // The sub-user window's limits window is made once and reused.
    std::unique_ptr<TNsrfpinfoForm> subUserLimits_;
    InvoicePrinterQt printer_;
    NoKeyRecorder noKey_;  // when the session has no tax key

    QFrame* leftPanel_ = nullptr;
    QFrame* rightArea_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QCheckBox* checkBackup_ = nullptr;
    QCheckBox* checkExitBackup_ = nullptr;
    QLabel* labelUser_ = nullptr;
    QLabel* labelCountdown_ = nullptr;
    QLabel* labelBackup_ = nullptr;
    QLabel* labelNotice_ = nullptr;
};

} // namespace kvnt
