#pragma once
#include "aftercare/AftercarePorts.h"
#include "aftercare/ui/ScannerPort.h"
#include "foundation/ui/WindowGuard.h"
#include "printing/ui/QtPrintSettings.h"
#include "printing/ui/TFormPriview.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

class QCheckBox;
class QLabel;

namespace kvnt {

// 网络发票验票: a tax officer scans the 2-D code of a printed invoice with a serial scanner
// (38400 baud); the invoice as the bureau knows it is shown in the verification preview with its
// status, and a line says whether the scanned fields agree with the bureau's record.
class TFormNetSaoMa : public QDialog {
    Q_OBJECT
public:
    static constexpr qint32 BaudRate = 38400;
    static constexpr int ConnectTickMs = 2000;
    static constexpr int TitleTickMs = 100;

    TFormNetSaoMa(AftercarePorts ports, QWidget* parent = nullptr, PrinterCheck printerInstalled = PrinterInstalled,
                  ScannerPort::PortList portList = SystemSerialPorts);
    ~TFormNetSaoMa() override;

    bool Ready() const { return ready_; }
    bool Offline() const;
    ScannerPort& Scanner() { return scanner_; }
    TFormPriview* Preview() const { return preview_; }
    // A scan as the scanner delivers it; ignored while another is processed.
    void OnScanned(const QByteArray& bytes);

private:
    void OnConnectTick();
    void OnTitleTick();
    void Process(const QByteArray& bytes);
    void ClosePreview();

    AftercarePorts p_;
    WindowGuard guard_;
    PrinterCheck printerInstalled_;
    ScannerPort scanner_;
    QTimer connectTimer_;
    QTimer titleTimer_;
    bool ready_ = true;
    QPointer<TFormPriview> preview_;
    QCheckBox* offline_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* portState_ = nullptr;
};

} // namespace kvnt
