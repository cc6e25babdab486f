#include "foundation/ui/AutoClose.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace kvnt {

int AutoClose::DelayFromEnvironment()
{
    bool ok = false;
    const int delay = qEnvironmentVariableIntValue(Variable, &ok);
    return ok && delay >= 0 ? delay : -1;
}

void AutoClose::InstallFromEnvironment(QApplication& app)
{
    const int delay = DelayFromEnvironment();
    if (delay >= 0)
        app.installEventFilter(new AutoClose(delay, &app));
}

AutoClose::AutoClose(int delayMs, QObject* parent) : QObject(parent), delayMs_(delayMs) {}

bool AutoClose::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && widget && widget->isWindow()) {
        // The widget is the timer's context: a window destroyed meanwhile cancels it.
        QTimer::singleShot(delayMs_, widget, [widget] {
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
            else
                widget->close();
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kvnt
