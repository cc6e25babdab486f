#pragma once
#include <QTimer>
#include <QWidget>

class QAction;
class QPlainTextEdit;

namespace kvnt {

// The information window that collects the progress lines of network exchanges. It hides
// itself about seven seconds after the last line; closing it only hides it.
class TForminfoshow : public QWidget {
    Q_OBJECT
public:
    static constexpr int HideAfterTicks = 5;

    explicit TForminfoshow(QWidget* parent = nullptr);

    // Shows the window without making it modal, appends the line and restarts the hide count.
    void InfoLine(const QString& text);
    // One second of the hide timer: hides on the tick after the count has passed HideAfterTicks.
    // Public so that the hall can drive it from its own timer.
    void HideTick();
    QStringList Lines() const;

private:
    QPlainTextEdit* memo_;
    QAction* clearAction_;
    QTimer hideTimer_;
    int hideCount_ = 0;
};

} // namespace kvnt
