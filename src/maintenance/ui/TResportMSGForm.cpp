/*
 * Shows a notice page in a separate top-level, non-modal window. Navigate fetches the page's HTML
 * through Bulletin under a wait cursor, puts it in a text browser and then calls shown_.
 */
#include "maintenance/ui/TResportMSGForm.h"

#include <QApplication>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kvnt {

TResportMSGForm::TResportMSGForm(const AppConfig& config, Prompter& prompter, const Clock& clock,
                                 HttpClient& client, std::function<void()> shown, QWidget* parent)
    : QWidget(parent, Qt::Window), bulletin_(config, prompter, clock, client), shown_(std::move(shown)),
      view_(new QTextBrowser(this))
{
    setObjectName("TResportMSGForm");
    setWindowTitle(QStringLiteral("通知"));
    // With this off, the window does not count for Qt's quit-when-the-last-window-closes rule.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(640, 480);
    view_->setObjectName("WebBrowser1");
    // Links in the page open in the system browser rather than in this view.
    view_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
}

bool TResportMSGForm::Navigate(const std::string& baseUrl)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::optional<std::string> page = bulletin_.Navigate(baseUrl);
    QApplication::restoreOverrideCursor();
    // On failure shown_ is not called and the old content stays.
    if (!page)
        return false;
    view_->setHtml(QString::fromStdString(*page));
    shown_();
    return true;
}

} // namespace kvnt
