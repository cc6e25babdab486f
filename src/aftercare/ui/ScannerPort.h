#pragma once
#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace kvnt {

// The system's serial ports in the order it lists them.
QStringList SystemSerialPorts();

// The bar-code scanner on a serial port: 8 data bits, no parity, one stop bit, no flow control,
// DTR and RTS off. The ports are tried from the last listed to the first; the first that opens
// is used. A scan is what arrives until a line end or a short pause; a port that cannot be
// opened is skipped silently.
class ScannerPort : public QObject {
    Q_OBJECT
public:
    using PortList = std::function<QStringList()>;
    static constexpr int QuietMs = 80;  // a pause this long ends a scan without a line end

    explicit ScannerPort(qint32 baudRate, PortList ports = SystemSerialPorts, QObject* parent = nullptr);

    // Opens the first port that opens (last listed first) and keeps it for reading; with
    // clearBuffers its buffers are purged first. True when a port is open afterwards.
    bool Connect(bool clearBuffers);
    // Opens the first port that opens, purges it, clears its error state and closes it again.
    void Probe();
    void Close();
    bool IsOpen() const { return port_.isOpen(); }
    QString PortName() const { return port_.portName(); }

signals:
    void scanned(const QByteArray& bytes);

private:
    bool OpenFirst();
    void OnReadyRead();
    void OnError(QSerialPort::SerialPortError error);
    void Flush();

    qint32 baudRate_;
    PortList ports_;
    QSerialPort port_;
    QTimer quiet_;
    QByteArray buffer_;
};

} // namespace kvnt
