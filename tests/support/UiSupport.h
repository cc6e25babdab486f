#pragma once
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kvnt::test {

// The window's widget of that object name; the test ends at once when there is none.
template <typename T = QLineEdit>
T* FindIn(const QWidget& form, const char* name)
{
    T* widget = form.findChild<T*>(QString::fromUtf8(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// With KVNT_SCREENSHOT_DIR set, keeps the window as a PNG file there to look at.
inline void Screenshot(QWidget& window, const char* name)
{
    const QString dir = qEnvironmentVariable("KVNT_SCREENSHOT_DIR");
    if (!dir.isEmpty() && !window.grab().save(QDir(dir).filePath(QString::fromLatin1(name))))
        qWarning("could not save the screenshot %s", name);
}

// Answers the modal window that opens next, once it is there.
inline void WhenModal(const std::function<void(QWidget&)>& act)
{
    QTimer::singleShot(0, [act] {
        QWidget* modal = nullptr;
        (void)QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; });
        if (modal)
            act(*modal);
    });
}

} // namespace kvnt::test
