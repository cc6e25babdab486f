/*
 * Closes every window a set delay after it is shown, through an application-wide event filter
 * installed only when the environment variable holds a non-negative number. Each Show of a
 * top-level widget arms a single-shot timer that reports the window on stderr, then rejects it if
 * it is a dialog and closes it otherwise.
 */
#include "foundation/ui/AutoClose.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace kvnt {

int AutoClose::DelayFromEnvironment()
{
    bool ok = false;
    const int delay = qEnvironmentVariableIntValue(Variable, &ok);
    // Zero is a valid delay; "-5" or "abc" both give -1 and disable the closer.
    return ok && delay >= 0 ? delay : -1;
}

void AutoClose::InstallFromEnvironment(QApplication& app)
{
    const int delay = DelayFromEnvironment();
    // Parented to the application, which deletes the filter.
    if (delay >= 0)
        app.installEventFilter(new AutoClose(delay, &app));
}

// What was closed, so that an unattended run shows which boxes it met.
void AutoClose::Report(const QWidget& window)
{
    QString line = window.windowTitle();
    if (const auto* box = qobject_cast<const QMessageBox*>(&window))
        line += QStringLiteral("：") + box->text();
    std::fprintf(stderr, "%s: %s\n", Variable, line.toUtf8().constData());
    std::fflush(stderr);
}

AutoClose::AutoClose(int delayMs, QObject* parent) : QObject(parent), delayMs_(delayMs) {}

bool AutoClose::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && widget && widget->isWindow()) {
        // The widget is the timer's context: a window destroyed meanwhile cancels it.
        QTimer::singleShot(delayMs_, widget, [widget] {
            Report(*widget);
            // reject() ends a dialog's exec() with Rejected, so a modal loop returns as if
            // cancelled.
            if (auto* dialog = qobject_cast<QDialog*>(widget))
                dialog->reject();
            else
                widget->close();
        });
    }
    // Nothing is swallowed; the window still gets its Show event.
    return QObject::eventFilter(watched, event);
}

} // namespace kvnt
