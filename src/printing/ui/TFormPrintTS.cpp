/*
 * A dialog offering four sample invoices for adjusting the print position, plus a switch for
 * keeping PDF copies of printed invoices. OpenPreview checks for a printer and finds the issue
 * layout of the chosen sample's kind. It prepares the insurance default when that layout is
 * chosen, and opens the sample from the print-test table inside the window guard. The resulting
 * page is then handed to a modal TPreview2Form. The checkbox writes its setting to the
 * configuration as soon as it is toggled.
 */
#include "printing/ui/TFormPrintTS.h"

#include "foundation/Prompter.h"
#include "printing/InvoiceArchive.h"
#include "printing/PrintLayout.h"
#include "printing/PrintSettings.h"
#include "printing/ui/IssuePage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <optional>

namespace kvnt {
namespace {

// Shown by OpenPreview when the printer check fails; no preview opens.
constexpr const char* NoPrinterText = "没有设置打印机，请安装设置打印机！";

// The sample invoices of the table 打印调试, one per issue layout.
struct Sample {
    const char* caption;
    const char* kindCode;
    const char* kpjlLsh;
};

// Each entry's button id is its index in this array, which OpenPreview uses to find the sample
// again.
constexpr Sample Samples[] = {
    {"澜州省地方税收通用发票打印调试", "0000011", "1"},
    {"建筑业统一发票打印调试", "0002011", "2"},
    {"销售不动产统一发票打印调试", "0009011", "3"},
    {"保险业统一发票打印调试", "0003011", "4"},
};

} // namespace

TFormPrintTS::TFormPrintTS(LocalStore& store, const AppConfig& config, Prompter& prompter, const ErrorLog& log,
                           const LoginContext& login, AdvertSource adverts, QWidget* parent,
                           PrinterCheck printerInstalled)
    : QDialog(parent), store_(store), config_(config), prompter_(prompter), guard_(log, prompter, "FormPrintTS"),
      login_(login),
      adverts_(std::move(adverts)), printerInstalled_(std::move(printerInstalled))
{
    setObjectName(QStringLiteral("TFormPrintTS"));
    setWindowTitle(QStringLiteral("打印调试"));
    // With this attribute set, the dialog must be created with new and not touched after it
    // closes.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* group = new QGroupBox(QStringLiteral("发票打印调试"), this);
    group->setObjectName(QStringLiteral("kindChoice"));
    auto* entries = new QVBoxLayout(group);
    choice_ = new QButtonGroup(this);
    for (int i = 0; i < static_cast<int>(std::size(Samples)); ++i) {
        auto* entry = new QRadioButton(QString::fromUtf8(Samples[i].caption), group);
        entry->setObjectName(QStringLiteral("kindEntry%1").arg(i + 1));
        choice_->addButton(entry, i);
        entries->addWidget(entry);
    }
    // The group is exclusive and starts with the first entry checked, so checkedId can never be -1
    // when OK is pressed.
    choice_->button(0)->setChecked(true);

    auto* pdfCopies = new QCheckBox(QStringLiteral("打印发票时保存PDF副本"), this);
    pdfCopies->setObjectName(QStringLiteral("pdfCopyBox"));
    pdfCopies->setToolTip(QStringLiteral("每张打印的发票另存为PDF，放在程序目录的archive/年/月/下，以机打发票代码和号码命名"));
    pdfCopies->setChecked(archive::KeepsCopies(config_));
    // The setting is written on every toggle, not when OK is pressed.
    connect(pdfCopies, &QCheckBox::toggled, this, [this](bool keep) { archive::SetKeepsCopies(config_, keep); });

    auto* ok = new QPushButton(QStringLiteral("确定"), this);
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    connect(ok, &QPushButton::clicked, this, &TFormPrintTS::OpenPreview);
    // Closing also frees the dialog, because WA_DeleteOnClose is set.
    connect(close, &QPushButton::clicked, this, &TFormPrintTS::close);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(pdfCopies);
    layout->addLayout(buttons);
}

void TFormPrintTS::OpenPreview()
{
    // The printer is checked before any invoice or layout is read.
    if (!printerInstalled_()) {
        prompter_.ShowInfo(NoPrinterText);
        return;
    }
    const Sample& sample = Samples[choice_->checkedId()];
    const PrintLayout* layout = IssueLayoutFor(sample.kindCode);
    // A kind with no issue layout ends here without any message.
    if (!layout)
        return;
    // Only the insurance layout's settings name triggers this, and it runs before the sample is
    // opened.
    if (layout->settingsName == InsuranceSettingsName)
        EnsureInsuranceDefault(config_);
    std::optional<IssuePage> issue;
    // Run returns false when the body failed, and then issue may be empty; returning here keeps
    // *issue from being read unset.
    if (!guard_.Run([&] {
            issue = OpenIssuePage(store_, *layout, sample.kpjlLsh, IssueTable::PrintTest, login_,
                                  adverts_(sample.kindCode));
        }))
        return;
    // The page is moved into the preview, and exec blocks until that preview closes.
    TPreview2Form preview(std::move(*issue), config_, prompter_, this, printerInstalled_);
    preview.exec();
}

} // namespace kvnt
