/*
 * Reads bar-code scans from a serial port. OpenFirst walks the port list from its last name to its
 * first and sets up the first port that opens; Connect keeps that port open for reading, while
 * Probe opens it and closes it again. Incoming bytes collect in buffer_ until one of three things
 * ends the scan: a line end, a buffer larger than MaxScanBytes, or a QuietMs pause timed by the
 * single-shot quiet_ timer. Flush then hands the whole buffer out through the scanned signal. A
 * resource error closes the port, so the owner's next Connect can open it again.
 */
#include "aftercare/ui/ScannerPort.h"

#include "aftercare/ScannedCode.h"

#include <QSerialPortInfo>

namespace kvnt {

QStringList SystemSerialPorts()
{
    QStringList names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
        names << info.systemLocation();
    return names;
}

ScannerPort::ScannerPort(qint32 baudRate, PortList ports, QObject* parent)
    : QObject(parent), baudRate_(baudRate), ports_(std::move(ports))
{
    quiet_.setSingleShot(true);
    quiet_.setInterval(QuietMs);
    connect(&quiet_, &QTimer::timeout, this, &ScannerPort::Flush);
    connect(&port_, &QSerialPort::readyRead, this, &ScannerPort::OnReadyRead);
    connect(&port_, &QSerialPort::errorOccurred, this, &ScannerPort::OnError);
}

bool ScannerPort::OpenFirst()
{
    if (port_.isOpen())
        return true;
    const QStringList names = ports_();
    // The list is walked in reverse: with names {A, B, C}, C is tried first, then B, then A. A
    // port that fails to open is skipped without a report.
    for (auto name = names.crbegin(); name != names.crend(); ++name) {
        port_.setPortName(*name);
        if (!port_.open(QIODevice::ReadWrite))
            continue;
        port_.setBaudRate(baudRate_);
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        // A pseudo-terminal has no modem lines; a refusal to lower them changes nothing.
        port_.setDataTerminalReady(false);
        port_.setRequestToSend(false);
        port_.clearError();
        return true;
    }
    return false;
}

bool ScannerPort::Connect(bool clearBuffers)
{
    const bool wasOpen = port_.isOpen();
    if (!OpenFirst())
        return false;
    // Only a port that this call opened is purged, so bytes on a port that was already open are
    // kept.
    if (clearBuffers && !wasOpen)
        port_.clear();
    return true;
}

void ScannerPort::Probe()
{
    // Returns at once when a port is already open, so a port held by Connect is never closed here.
    if (port_.isOpen() || !OpenFirst())
        return;
    port_.clear(QSerialPort::Input);
    port_.clearError();
    port_.close();
}

void ScannerPort::Close()
{
    quiet_.stop();
    buffer_.clear();
    if (port_.isOpen())
        port_.close();
}

void ScannerPort::OnReadyRead()
{
    buffer_ += port_.readAll();
    // Past the largest scan there is no point in waiting for the end: it is refused as it is.
    if (buffer_.endsWith('\r') || buffer_.endsWith('\n') || static_cast<std::size_t>(buffer_.size()) > MaxScanBytes)
        Flush();
    else
        quiet_.start();
}

void ScannerPort::Flush()
{
    quiet_.stop();
    if (buffer_.isEmpty())
        return;
    // The buffer is emptied before the signal goes out, so the next scan starts from nothing even
    // if a slot calls back into this object.
    const QByteArray scan = buffer_;
    buffer_.clear();
    emit scanned(scan);
}

void ScannerPort::OnError(QSerialPort::SerialPortError error)
{
    // A scanner pulled out: the port is given up and tried again later.
    if (error == QSerialPort::ResourceError && port_.isOpen())
        Close();
}

} // namespace kvnt
