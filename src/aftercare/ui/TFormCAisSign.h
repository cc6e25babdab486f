#pragma once
#include "aftercare/AftercarePorts.h"
#include "aftercare/SignatureCheck.h"
#include "aftercare/ui/ScannerPort.h"
#include "foundation/ui/WindowGuard.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace kvnt {

// 发票CA验签: a tax officer fetches the signed text and signature of an issued invoice (typed
// or scanned with a serial scanner at 9600 baud) and verifies the signature with the CA functions.
class TFormCAisSign : public QDialog {
    Q_OBJECT
public:
    static constexpr qint32 BaudRate = 9600;

    TFormCAisSign(AftercarePorts ports, QWidget* parent = nullptr, ScannerPort::PortList portList = SystemSerialPorts);
    ~TFormCAisSign() override;

    ScannerPort& Scanner() { return scanner_; }
    const SignatureCheck& Check() const { return check_; }
    std::string QueryFlag() const { return queryFlag_; }
    void OnScanned(const QByteArray& bytes);
    void FetchInfo();   // 信息提取
    void VerifySign();  // CA验签

private:
    void OnUseScanner(bool on);
    void SelectKind(const std::string& kind);
    std::string Kind() const;

    AftercarePorts p_;
    WindowGuard guard_;
    SignatureCheck check_;
    ScannerPort scanner_;
    std::string queryFlag_ = "1";
    QComboBox* kind_ = nullptr;
    QLineEdit* taxpayer_ = nullptr;
    QLineEdit* code_ = nullptr;
    QLineEdit* number_ = nullptr;
    QCheckBox* useScanner_ = nullptr;
    QPushButton* fetch_ = nullptr;
    QPlainTextEdit* result_ = nullptr;
};

} // namespace kvnt
