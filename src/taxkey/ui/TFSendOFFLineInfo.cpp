#include "taxkey/ui/TFSendOFFLineInfo.h"

#include "foundation/Prompter.h"
#include "server/HttpClient.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include <climits>

namespace kvnt {
namespace {

constexpr int Margin = 16;  // left and right of the texts and the bar

// The banner across the top of the window.
QPixmap Banner()
{
    QPixmap banner(460, 64);
    QPainter painter(&banner);
    QLinearGradient sky(0, 0, banner.width(), 0);
    sky.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
    sky.setColorAt(1, QColor(0x6a, 0x9f, 0xd8));
    painter.fillRect(banner.rect(), sky);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPointSize(15);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(banner.rect().adjusted(18, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QStringLiteral("离线发票上传"));
    return banner;
}

} // namespace

TFSendOFFLineInfo::TFSendOFFLineInfo(const Ports& s, std::function<void()> openHall, QWidget* parent)
    : QDialog(parent), client_(std::make_unique<HttpClient>(ClientRole::Upload)),
      upload_({s.login, s.config, s.store, s.prompter, s.clock, s.log, s.key, *client_, s.ca}),
      openHall_(std::move(openHall))
{
    setObjectName("TFSendOFFLineInfo");
    setWindowTitle(QStringLiteral("上传离线开具的发票信息"));

    auto* banner = new QLabel(this);
    banner->setObjectName("Image1");
    banner->setPixmap(Banner());
    auto* text = new QLabel(
        QStringLiteral("    系统发现您有未上传的离线开票数据,请及时上传！若您不对离线开具的发票上传，将不能进入系统。"), this);
    text->setObjectName("Label1");
    text->setWordWrap(true);
    uploadButton_ = new QPushButton(QStringLiteral("确定上传"), this);
    uploadButton_->setObjectName("ButtonUpload");
    cancelButton_ = new QPushButton(QStringLiteral("取消上传"), this);
    cancelButton_->setObjectName("ButtonCancel");
    progress_ = new QProgressBar(this);
    progress_->setObjectName("ProgressBar1");
    // Its place is kept while it is hidden: showing it during the exchange moves nothing.
    QSizePolicy keepPlace = progress_->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    progress_->setSizePolicy(keepPlace);
    progress_->hide();
    unreadable_ = new QLabel(this);
    unreadable_->setObjectName("LabelUnreadable");
    unreadable_->setWordWrap(true);
    unreadable_->setStyleSheet(QStringLiteral("color: #b00000;"));
    unreadable_->hide();
    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    panel0_ = new QLabel(status);
    panel0_->setObjectName("StatusPanel0");
    panel0_->setFixedWidth(200);
    panel1_ = new QLabel(status);
    panel1_->setObjectName("StatusPanel1");
    panel1_->setMinimumWidth(50);
    for (QLabel* panel : {panel0_, panel1_})
        panel->setContentsMargins(8, 0, 8, 0);
    status->addWidget(panel0_);
    status->addWidget(panel1_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(uploadButton_);
    buttons->addWidget(cancelButton_);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(banner);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(Margin, 10, Margin, 8);
    body->setSpacing(10);
    body->addWidget(text);
    body->addWidget(unreadable_);
    body->addWidget(progress_);
    body->addLayout(buttons);
    layout->addLayout(body);
    layout->addWidget(status);
    setFixedWidth(banner->pixmap().width());
    WrapWhole(text);

    client_->onUploadProgress = [this](std::int64_t total, std::int64_t sent) { OnProgress(total, sent); };
    connect(uploadButton_, &QPushButton::clicked, this, &TFSendOFFLineInfo::Upload);
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);
}

TFSendOFFLineInfo::~TFSendOFFLineInfo() = default;

void TFSendOFFLineInfo::showEvent(QShowEvent* event)
{
    panel0_->setText(QStringLiteral("离线发票信息处理。"));
    QDialog::showEvent(event);
}

void TFSendOFFLineInfo::Upload()
{
    uploadButton_->setEnabled(false);
    work_ = Work::NotStarted;
    UploadResult result = UploadResult::NotSent;
    try {
        const bool loaded = upload_.loadPendingRecords();
        ShowUnreadable();
        if (loaded)
            result = upload_.sendUpload();
    } catch (const std::exception&) {
        uploadButton_->setEnabled(true);
        return;
    }
    // A bureau that answered before the last progress report ends the work here.
    if (work_ == Work::Sending)
        Finish();
    // A failed upload is tried again by logging in again.
    if (result != UploadResult::Accepted && result != UploadResult::Unmarked)
        return;
    hallOpened_ = true;
    hide();
    if (openHall_)
        openHall_();
    accept();
}

void TFSendOFFLineInfo::ShowUnreadable()
{
    QString list = QStringLiteral("以下离线发票无法从ukey读取，不能上传，请与主管税务机关联系：");
    for (const UnreadableRecord& record : upload_.Unreadable())
        list += QStringLiteral("\nNO.码 %1（开票记录流水号 %2）：%3")
                    .arg(QString::fromStdString(record.number), QString::fromStdString(record.serial),
                         QString::fromStdString(record.reason));
    unreadable_->setText(list);
    WrapWhole(unreadable_);
    unreadable_->setVisible(!upload_.Unreadable().empty());
    Paint();
}

// Between the steps of the exchange, which blocks the thread.
void TFSendOFFLineInfo::OnProgress(std::int64_t total, std::int64_t sent)
{
    // Reports go on while the answer arrives: the work is done once the archive is out.
    if (total <= 0 || work_ == Work::Done)
        return;
    if (work_ == Work::NotStarted) {
        work_ = Work::Sending;
        unit_ = 1;
        while (total / unit_ > INT_MAX)
            unit_ *= 1024;
        panel1_->setText(QStringLiteral("正在上传发票信息，请稍后……"));
        progress_->setRange(0, static_cast<int>(total / unit_));
        progress_->setValue(0);
        progress_->show();
    }
    progress_->setValue(static_cast<int>(std::min(sent, total) / unit_));
    // The whole archive is out: what follows is the bureau's answer, shown over this window.
    if (sent >= total)
        Finish();
    else
        Paint();
}

void TFSendOFFLineInfo::Finish()
{
    work_ = Work::Done;
    panel1_->setText(QStringLiteral("上传完毕！"));
    progress_->setValue(progress_->maximum());
    cancelButton_->setText(QStringLiteral("关闭窗口"));
    Paint();
}

// Only this window is laid out and painted, at once: no event is handled while the exchange
// runs, so that no timer and no input can start another exchange inside this one.
void TFSendOFFLineInfo::Paint()
{
    if (!isVisible())
        return;
    layout()->activate();
    repaint();
}

// A window sizes itself for unwrapped text: the label asks for the height its lines take at the
// window's width, and the window grows to it.
void TFSendOFFLineInfo::WrapWhole(QLabel* label)
{
    label->ensurePolished();
    label->setMinimumHeight(label->heightForWidth(width() - 2 * Margin));
}

} // namespace kvnt
