#pragma once
#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kvnt::test {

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
