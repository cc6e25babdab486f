// The download window: shown when a download begins, its bar follows the bytes (sizes beyond
// what a bar counts included), full at the end, and then it is gone.
#include "maintenance/ui/TProgressForm.h"
#include "UiSupport.h"

#include <QProgressBar>
#include <QtTest>

using namespace kvnt;

class TProgressFormTest : public QObject {
    Q_OBJECT

private slots:
    void followsTheDownloadAndClosesFull()
    {
        TProgressForm form;
        auto* bar = form.findChild<QProgressBar*>("ProgressBar1");
        QVERIFY(bar);
        form.Begin();
        QVERIFY(form.isVisible());
        QCOMPARE(form.windowTitle(), QStringLiteral("正在下载升级程序，请稍等..."));
        form.Advance(0, 0);
        form.Advance(4000, 1000);
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), 4000);
        QCOMPARE(bar->value(), 1000);
        form.End();
        QCOMPARE(bar->value(), 4000);
        QVERIFY(!form.isVisible());
    }

    void largeDownloadKeepsItsProportion()
    {
        TProgressForm form;
        auto* bar = form.findChild<QProgressBar*>("ProgressBar1");
        form.Begin();
        const std::int64_t sixGigabytes = std::int64_t{6} << 30;
        form.Advance(sixGigabytes, sixGigabytes / 4);
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum() / 4);
        form.End();
    }
};

KVNT_WINDOW_TEST_MAIN(TProgressFormTest)
#include "TProgressFormTest.moc"
