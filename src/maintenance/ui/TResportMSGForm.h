#pragma once
#include "maintenance/Bulletin.h"

#include <QWidget>
#include <functional>

class QTextBrowser;

namespace kvnt {

// "通知": the bureau's notice page, shown without modality. Each successful load calls
// shown, so that the hall keeps the announced mark as seen.
class TResportMSGForm : public QWidget {
    Q_OBJECT
public:
    TResportMSGForm(const AppConfig& config, Prompter& prompter, const Clock& clock, HttpClient& client,
                    std::function<void()> shown, QWidget* parent = nullptr);

    // Loads the page of the server; a page that cannot be loaded leaves the view as it was.
    bool Navigate(const std::string& baseUrl);

private:
    Bulletin bulletin_;
    std::function<void()> shown_;
    QTextBrowser* view_;
};

} // namespace kvnt
