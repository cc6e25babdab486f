#pragma once
#include "maintenance/BackupRestore.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace kvnt {

// What tests replace: the file dialogs. Each gets the folder or file to start at and answers the
// chosen file, empty when cancelled.
struct CopytoFlieOptions {
    std::function<QString(const QString& suggested)> chooseNewFile;
    std::function<QString(const QString& current)> chooseRestoreFile;
};

// 数据备份还原: backs the local database up into a .Bak file, and restores one in its place. The
// rules are BackupRestore's; the window shows the two pages and the copy while it runs.
class TFormCopytoFlie : public QDialog {
    Q_OBJECT
public:
    TFormCopytoFlie(LocalStore& store, const AppConfig& config, const ErrorLog& log, const Clock& clock,
                    Prompter& prompter, const std::string& programDir, QWidget* parent = nullptr,
                    CopytoFlieOptions options = {});

    // Opens the window modally, as the login window and the hall do.
    static void Run(LocalStore& store, const AppConfig& config, const ErrorLog& log, const Clock& clock,
                    Prompter& prompter, const std::string& programDir, QWidget* parent);

private:
    // One page's widgets: the two choices, the file button, the address, the buttons, the animation.
    struct Page {
        QWidget* page = nullptr;
        QWidget* choice = nullptr;
        QRadioButton* useDefault = nullptr;
        QRadioButton* useOther = nullptr;
        QPushButton* fileButton = nullptr;
        QLabel* address = nullptr;
        QPushButton* start = nullptr;
        QProgressBar* animation = nullptr;
    };

    Page BuildPage(const QString& title, const QString& defaultChoice, const QString& otherChoice,
                   const QString& fileButton, const QString& start, const char* prefix);
    void ShowChoice(Page& page, const std::string& label);
    void Working(Page& page, bool on);
    void OnBackupChoice();
    void OnRestoreChoice();
    void OnNewFile();
    void OnChooseFile();
    void OnStartBackup();
    void OnStartRestore();
    void RunCopy(Page& page, const std::function<std::string()>& label,
                 const std::function<void(const BackupRestore::Status&)>& copy);

    BackupRestore rules_;
    CopytoFlieOptions options_;
    QTabWidget* pages_ = nullptr;
    Page backup_;
    Page restore_;
};

} // namespace kvnt
