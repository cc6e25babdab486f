/*
 * Backup and restore dialog with two tab pages built by BuildPage, each offering the default file
 * or another file, a file button, an address label and a start button. Every choice and file pick
 * goes to BackupRestore, and each label shown is read back from it. A start runs the copy
 * synchronously, and the copy's status callback switches the page into and out of its working
 * look. The file dialogs come from the options, so callers can replace them.
 */
#include "maintenance/ui/TFormCopytoFlie.h"
#include "foundation/ui/QtText.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kvnt {
namespace {

// Used by both the save and the open dialog, so only .Bak files are offered.
const QString BakFilter = QStringLiteral("Bak file(*.Bak)");

} // namespace

TFormCopytoFlie::TFormCopytoFlie(LocalStore& store, const AppConfig& config, const ErrorLog& log, const Clock& clock,
                                 Prompter& prompter, const std::string& programDir, QWidget* parent,
                                 CopytoFlieOptions options)
    : QDialog(parent), rules_(store, config, log, clock, prompter, programDir), options_(std::move(options))
{
    setObjectName("TFormCopytoFlie");
    setWindowTitle(QStringLiteral("数据备份还原"));
    // The default dialogs are set only when the caller gave none. They capture this, which is safe
    // because options_ belongs to the window.
    if (!options_.chooseNewFile) {
        options_.chooseNewFile = [this](const QString& suggested) {
            return QFileDialog::getSaveFileName(this, QStringLiteral("新建文件"), suggested, BakFilter);
        };
    }
    if (!options_.chooseRestoreFile) {
        options_.chooseRestoreFile = [this](const QString& current) {
            return QFileDialog::getOpenFileName(this, QStringLiteral("选择文件"), current, BakFilter);
        };
    }

    pages_ = new QTabWidget(this);
    pages_->setObjectName("PageControl1");
    backup_ = BuildPage(QStringLiteral("  系统数据备份  "), QStringLiteral("备份成默认文件"), QStringLiteral("备份成新文件"),
                        QStringLiteral("新建文件>>"), QStringLiteral("开始备份"), "Backup");
    restore_ = BuildPage(QStringLiteral(" 系统数据恢复  "), QStringLiteral("恢复默认文件"), QStringLiteral("选择文件恢复"),
                         QStringLiteral("选择文件>>"), QStringLiteral("开始恢复"), "Restore");
    connect(backup_.useDefault, &QRadioButton::toggled, this, &TFormCopytoFlie::OnBackupChoice);
    connect(restore_.useDefault, &QRadioButton::toggled, this, &TFormCopytoFlie::OnRestoreChoice);
    connect(backup_.fileButton, &QPushButton::clicked, this, &TFormCopytoFlie::OnNewFile);
    connect(restore_.fileButton, &QPushButton::clicked, this, &TFormCopytoFlie::OnChooseFile);
    connect(backup_.start, &QPushButton::clicked, this, &TFormCopytoFlie::OnStartBackup);
    connect(restore_.start, &QPushButton::clicked, this, &TFormCopytoFlie::OnStartRestore);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(pages_);
    setFixedSize(520, 300);

    rules_.Open();
    pages_->setCurrentWidget(backup_.page);
    ShowChoice(backup_, rules_.BackupLabel());
    ShowChoice(restore_, rules_.RestoreLabel());
}

void TFormCopytoFlie::Run(LocalStore& store, const AppConfig& config, const ErrorLog& log, const Clock& clock,
                          Prompter& prompter, const std::string& programDir, QWidget* parent)
{
    // exec blocks until the dialog closes, for example through either page's 返回 button.
    TFormCopytoFlie window(store, config, log, clock, prompter, programDir, parent);
    window.exec();
}

TFormCopytoFlie::Page TFormCopytoFlie::BuildPage(const QString& title, const QString& defaultChoice,
                                                 const QString& otherChoice, const QString& fileButton,
                                                 const QString& start, const char* prefix)
{
    // Object names are prefix plus part, e.g. "Backup" + "Page" gives "BackupPage".
    const auto name = [prefix](const char* what) { return QString::fromLatin1(prefix) + QString::fromLatin1(what); };
    Page p;
    p.page = new QWidget(pages_);
    p.page->setObjectName(name("Page"));
    auto* choice = new QGroupBox(p.page);
    choice->setObjectName(name("Choice"));
    p.choice = choice;
    p.useDefault = new QRadioButton(defaultChoice, choice);
    p.useDefault->setObjectName(name("Default"));
    p.useOther = new QRadioButton(otherChoice, choice);
    p.useOther->setObjectName(name("Other"));
    p.fileButton = new QPushButton(fileButton, choice);
    p.fileButton->setObjectName(name("FileButton"));
    // This is checked before the constructor connects toggled, so it does not reach OnBackupChoice
    // or OnRestoreChoice.
    p.useDefault->setChecked(true);
    auto* choices = new QHBoxLayout(choice);
    choices->addWidget(p.useDefault);
    choices->addWidget(p.useOther);
    choices->addStretch();
    choices->addWidget(p.fileButton);

    p.address = new QLabel(p.page);
    p.address->setObjectName(name("Address"));
    p.address->setWordWrap(true);
    p.address->setMinimumHeight(48);
    p.address->setStyleSheet("color: #1f4e8c;");
    p.animation = new QProgressBar(p.page);
    p.animation->setObjectName(name("Animation"));
    // A 0..0 range makes the bar an endless busy animation rather than a percentage.
    p.animation->setRange(0, 0);
    p.animation->setTextVisible(false);
    p.animation->setFixedHeight(14);
    p.animation->hide();

    p.start = new QPushButton(start, p.page);
    p.start->setObjectName(name("Start"));
    auto* back = new QPushButton(QStringLiteral("返回"), p.page);
    back->setObjectName(name("Return"));
    // Either page's back button closes the whole dialog.
    connect(back, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(p.start);
    buttons->addWidget(back);

    auto* layout = new QVBoxLayout(p.page);
    layout->addWidget(choice);
    layout->addWidget(p.address);
    layout->addWidget(p.animation);
    layout->addStretch();
    layout->addLayout(buttons);
    pages_->addTab(p.page, title);
    return p;
}

// The choice shown again, with the file button only for the second option.
void TFormCopytoFlie::ShowChoice(Page& page, const std::string& label)
{
    page.address->setText(Q(label));
    page.choice->show();
    // The file button is visible only while the second option is checked.
    page.fileButton->setVisible(page.useOther->isChecked());
}

// Switching off does not bring the file button back; ShowChoice does that after the copy.
void TFormCopytoFlie::Working(Page& page, bool on)
{
    page.choice->setVisible(!on);
    page.animation->setVisible(on);
    page.start->setEnabled(!on);
    if (on)
        page.fileButton->hide();
}

void TFormCopytoFlie::OnBackupChoice()
{
    // toggled fires on both check and uncheck of the default button. Only checking it resets the
    // file; choosing the other option keeps the current file until one is picked.
    if (backup_.useDefault->isChecked())
        rules_.UseDefaultBackupFile();
    ShowChoice(backup_, rules_.BackupLabel());
}

void TFormCopytoFlie::OnRestoreChoice()
{
    if (restore_.useDefault->isChecked())
        rules_.UseDefaultRestoreFile();
    ShowChoice(restore_, rules_.RestoreLabel());
}

void TFormCopytoFlie::OnNewFile()
{
    // The save dialog starts at the default folder joined with the suggested name.
    const QString chosen = options_.chooseNewFile(Q(rules_.DefaultFolder() + rules_.SuggestedName()));
    // An empty answer means the dialog was cancelled, and nothing changes.
    if (chosen.isEmpty())
        return;
    rules_.UseNewBackupFile(chosen.toStdString());
    backup_.address->setText(Q(rules_.BackupLabel()));
}

void TFormCopytoFlie::OnChooseFile()
{
    const QString chosen = options_.chooseRestoreFile(Q(rules_.RestoreAddress()));
    if (chosen.isEmpty())
        return;
    rules_.UseRestoreFile(chosen.toStdString());
    restore_.address->setText(Q(rules_.RestoreLabel()));
}

void TFormCopytoFlie::OnStartBackup()
{
    RunCopy(backup_, [this] { return rules_.BackupLabel(); },
            [this](const BackupRestore::Status& status) { rules_.StartBackup(status); });
}

void TFormCopytoFlie::OnStartRestore()
{
    RunCopy(restore_, [this] { return rules_.RestoreLabel(); },
            [this](const BackupRestore::Status& status) { rules_.StartRestore(status); });
}

// While the copy runs, the choice gives way to the animation and the label says what is being
// done; the window blocks, so each text is painted at once.
void TFormCopytoFlie::RunCopy(Page& page, const std::function<std::string()>& label,
                              const std::function<void(const BackupRestore::Status&)>& copy)
{
    // Each status text is compared with the idle label: a text equal to label() keeps the page in
    // its idle look, and any other shows the animation. repaint paints at once, because the copy
    // blocks the event loop.
    copy([&](const std::string& text) {
        Working(page, text != label());
        page.address->setText(Q(text));
        page.page->repaint();
    });
    // Once the copy returns, the page goes back to its idle choice and label, whatever status text
    // came last.
    Working(page, false);
    ShowChoice(page, label());
}

} // namespace kvnt
