/*
 * A dialog that verifies a network invoice scanned with a serial scanner. At construction the
 * scanner is probed once. After that, every ConnectTickMs the connect timer tries to open a port,
 * but only while none is open and no scan is being processed, and on success it shows the port's
 * name. A scan goes through OnScanned, where ready_ drops any scan that arrives during processing,
 * and on to Process. Process needs an installed printer; it runs ScanVerification online or
 * offline and opens a TFormPriview with the 2-D code picture and the comparison line. A second
 * timer scrolls the title across the band.
 */
#include "aftercare/ui/TFormNetSaoMa.h"

#include "aftercare/ScanVerification.h"
#include "foundation/Prompter.h"
#include "printing/QrCode.h"
#include "printing/ui/QrPicture.h"
#include "printing/ui/TFormPriview.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kvnt {
namespace {

// Each tick moves the title TitleStep pixels left, and once x falls below TitleLeftmost it jumps
// to TitleReentry and comes in again from the right. From x = 20, tick 84 brings x to -400 and it
// jumps; at 100 ms per tick that is about 8.4 s.
constexpr int TitleStep = 5;
constexpr int TitleLeftmost = -399;
constexpr int TitleReentry = 1000;

const char* const NoteLines[] = {
    "   通过扫码枪获取发票票面二维码中的数据信息，同时连接到",
    "省局地税中心获取该发票的安全信息。如果发票信息符合，",
    "同时防伪码与票面防伪码一致,则显示该张发票，否则提示发票",
    "信息错误；请税务机关对此发票进一步验证。",
    "   如果选择离线扫码，将只能显示二维码中的信息。此发票有",
    "可能未上传到服务器，仅供参考。",
    "  网络代开发票不支持离线扫码。",
};

QImage CodePicture(const std::string& text)
{
    try {
        return ToQImage(QrImage(text));
    } catch (const std::exception&) {
        return {};  // a text no 2-D code can hold: the preview shows the invoice without it
    }
}

} // namespace

TFormNetSaoMa::TFormNetSaoMa(AftercarePorts ports, QWidget* parent, PrinterCheck printerInstalled,
                             ScannerPort::PortList portList)
    : QDialog(parent), p_(ports), guard_(ports.log, ports.prompter, "网络发票验票"),
      printerInstalled_(std::move(printerInstalled)), scanner_(BaudRate, std::move(portList))
{
    setObjectName(QStringLiteral("TFormNetSaoMa"));
    setWindowTitle(QStringLiteral("网络发票验票"));
    resize(640, 420);

    auto* band = new QFrame(this);
    band->setObjectName(QStringLiteral("TitleBand"));
    band->setFixedHeight(48);
    band->setStyleSheet(QStringLiteral("QFrame#TitleBand { background: #0b3d6b; }"));
    title_ = new QLabel(QStringLiteral("欢迎使用网络发票验码机"), band);
    title_->setObjectName(QStringLiteral("LabelTitle"));
    title_->setStyleSheet(QStringLiteral("color: #ffe08a; font-size: 22px; font-weight: bold;"));
    title_->adjustSize();
    title_->move(20, 10);

    offline_ = new QCheckBox(QStringLiteral("离线扫码"), this);
    offline_->setObjectName(QStringLiteral("CheckBoxOffline"));
    portState_ = new QLabel(this);
    portState_->setObjectName(QStringLiteral("LabelPort"));

    QStringList note;
    for (const char* line : NoteLines)
        note << QString::fromUtf8(line);
    auto* memo = new QLabel(note.join('\n'), this);
    memo->setObjectName(QStringLiteral("MemoNote"));
    memo->setStyleSheet(QStringLiteral("color: red; border: 1px solid #c0c0c0; padding: 10px; background: white;"));

    auto* back = new QPushButton(QStringLiteral("返回"), this);
    back->setObjectName(QStringLiteral("BtnReturn"));
    connect(back, &QPushButton::clicked, this, &QDialog::reject);

    auto* row = new QHBoxLayout;
    row->addWidget(offline_);
    row->addStretch();
    row->addWidget(portState_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(back);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(band);
    layout->addLayout(row);
    layout->addWidget(memo, 1);
    layout->addLayout(buttons);

    connect(&scanner_, &ScannerPort::scanned, this, &TFormNetSaoMa::OnScanned);
    // Probe opens a port and closes it once at startup. Reading only begins when OnConnectTick
    // connects.
    scanner_.Probe();
    connect(&connectTimer_, &QTimer::timeout, this, &TFormNetSaoMa::OnConnectTick);
    connectTimer_.start(ConnectTickMs);
    connect(&titleTimer_, &QTimer::timeout, this, &TFormNetSaoMa::OnTitleTick);
    titleTimer_.start(TitleTickMs);
}

TFormNetSaoMa::~TFormNetSaoMa()
{
    disconnect(&scanner_, nullptr, this, nullptr);
    scanner_.Close();
    ClosePreview();
}

bool TFormNetSaoMa::Offline() const
{
    return offline_->isChecked();
}

void TFormNetSaoMa::OnConnectTick()
{
    // There is no reconnect while a scan is being processed or while a port is already open.
    // Connect(true) purges a freshly opened port, so bytes already waiting there are not read as a
    // scan.
    if (!ready_ || scanner_.IsOpen())
        return;
    if (scanner_.Connect(true))
        portState_->setText(QStringLiteral("扫码枪：") + scanner_.PortName());
}

void TFormNetSaoMa::OnTitleTick()
{
    int x = title_->x() - TitleStep;
    if (x < TitleLeftmost)
        x = TitleReentry;
    title_->move(x, title_->y());
}

void TFormNetSaoMa::OnScanned(const QByteArray& bytes)
{
    // ready_ is lowered around Process, so a scan delivered while it runs, for example from inside
    // a prompt's event loop, is dropped. It is raised again once guard_.Run returns.
    if (!ready_)
        return;
    ready_ = false;
    guard_.Run([&] { Process(bytes); });
    ready_ = true;
}

void TFormNetSaoMa::ClosePreview()
{
    // preview_ is a QPointer, so a preview that already closed and deleted itself reads as null,
    // and deleting null does nothing.
    delete preview_.data();
}

void TFormNetSaoMa::Process(const QByteArray& bytes)
{
    // Without a printer nothing is verified, and any earlier preview stays open.
    if (!printerInstalled_()) {
        p_.prompter.ShowInfo("没有设置打印机，请安装设置打印机！");
        return;
    }
    // The earlier preview is closed before the new verification, so at most one preview is ever
    // open.
    ClosePreview();
    const VerificationView view = ScanVerification(p_).Verify(bytes.toStdString(), Offline());
    // A view without a preview or a layout shows nothing; the earlier preview is already gone at
    // this point.
    if (!view.preview || !view.layout)
        return;
    LayoutPictures pictures;
    pictures.code = CodePicture(view.codeText);
    // The preview is a child of this dialog and deletes itself when closed, after which preview_
    // reads null.
    preview_ = new TFormPriview(*view.layout, view.record, std::move(pictures), this);
    preview_->setAttribute(Qt::WA_DeleteOnClose);
    preview_->ShowComparison(QString::fromStdString(view.comparison));
    // An empty comparison is still passed to the preview but is not written as an info line.
    if (!view.comparison.empty())
        p_.prompter.InfoLine(view.comparison);
    preview_->show();
}

} // namespace kvnt
