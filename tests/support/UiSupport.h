#pragma once
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kvnt::test {

// The window's widget of that object name; the test ends at once when there is none.
template <typename T = QLineEdit>
T* FindIn(const QWidget& form, const QString& name)
{
    T* widget = form.findChild<T*>(name);
    if (!widget)
        qFatal("no widget %s", qPrintable(name));
    return widget;
}

template <typename T = QLineEdit>
T* FindIn(const QWidget& form, const char* name)
{
    return FindIn<T>(form, QString::fromUtf8(name));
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

// What a user of the shown window cannot read whole: each visible label, button, check box,
// radio button, tab and grid header whose text does not fit its widget in its font (word wrap
// taken into account) or that a widget around it cuts off, and each pair of visible sibling
// widgets that lie on each other. One line per fault; empty when there is none.
QStringList ClippedIn(const QWidget& window);
// Fails the running test with the faults of ClippedIn.
void ExpectNothingClipped(QWidget* window);

// The application of the window tests: the windows' fonts, as the programs set them, and every
// window checked by ExpectNothingClipped when it is first shown, at its opening size.
class WindowTestApplication : public QApplication {
public:
    WindowTestApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kvnt::test

// The main of a window test (in place of QTEST_MAIN).
#define KVNT_WINDOW_TEST_MAIN(TestObject) \
    QTEST_MAIN_WRAPPER(TestObject, QTEST_QAPP_SETUP(kvnt::test::WindowTestApplication))
