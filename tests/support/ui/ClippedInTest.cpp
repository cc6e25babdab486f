// The check every window test runs on the windows it opens: small windows with one fault each,
// and the same windows mended.
#include "UiSupport.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>

using namespace kvnt;

// Each window here is sized by hand or by its layout before ClippedIn runs on it, so each expected
// fault comes from one planted widget.
class ClippedInTest : public QObject {
    Q_OBJECT

private slots:
    // A layout gives the wrapping label and the button the room they ask for, so the shown window
    // has no faults.
    void wholeTextsAndWidgetsApartPass()
    {
        QWidget window;
        auto* layout = new QHBoxLayout(&window);
        auto* label = new QLabel(QStringLiteral("合计金额（大写）"), &window);
        label->setWordWrap(true);
        layout->addWidget(label);
        layout->addWidget(new QPushButton(QStringLiteral("确定上传"), &window));
        window.show();
        QCOMPARE(test::ClippedIn(window), QStringList());
    }

    // Each row names one planted fault and a word its fault line must contain. "needs" comes from
    // ExpectFits, "cut off" from ExpectWithinAncestors, "cell" from CheckCells and "lies on" from
    // ExpectChildrenApart.
    void eachFaultIsFound_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("wrapped caption in a box one line high") << "needs";
        QTest::newRow("label cut off by its box") << "cut off";
        QTest::newRow("button narrower than its caption") << "needs";
        QTest::newRow("grid title wider than its column") << "needs";
        QTest::newRow("grid cell wider than its column") << "cell";
        QTest::newRow("panel over a grid") << "lies on";
    }

    void eachFaultIsFound()
    {
        QFETCH(QString, fault);
        // The data tag's first word picks the setup; the grid and panel rows share the last
        // branch.
        const QString row = QString::fromLatin1(QTest::currentDataTag());
        QWidget window;
        window.resize(400, 300);
        QStandardItemModel model(1, 2);
        model.setHorizontalHeaderLabels({QStringLiteral("付款方证件号码"), QStringLiteral("NO码")});
        model.setItem(0, 1, new QStandardItem(QStringLiteral("24201260001100000002")));
        if (row.startsWith("wrapped")) {
            auto* caption = new QLabel(QStringLiteral("合计金额（大写）"), &window);
            caption->setWordWrap(true);
            // Only 60 pixels wide, the caption wraps onto more lines than one line's height holds,
            // so its height does not fit.
            caption->setGeometry(0, 0, 60, caption->fontMetrics().height());
        } else if (row.startsWith("label")) {
            auto* box = new QWidget(&window);
            box->setGeometry(0, 0, 40, 30);
            auto* label = new QLabel(QStringLiteral("发票"), box);
            // The label reaches from x 20 to x 100 inside a box 40 wide, so the box cuts it off
            // even though its text fits its own 80 pixels.
            label->setGeometry(20, 0, 80, 30);
        } else if (row.startsWith("button")) {
            (new QPushButton(QStringLiteral("信 息 维 护 申 请"), &window))->setGeometry(0, 0, 50, 30);
        } else {
            auto* grid = new QTableView(&window);
            grid->setModel(&model);
            grid->setGeometry(0, 0, 400, 200);
            // A 30-pixel first column is too narrow for its title, and a 60-pixel second column
            // too narrow for the 20-digit cell; the other widths are wide enough.
            grid->setColumnWidth(0, row.startsWith("grid title") ? 30 : 200);
            grid->setColumnWidth(1, row.startsWith("grid cell") ? 60 : 180);
            // The panel at x 300 lies inside the grid's 400-pixel width, so the two siblings
            // overlap.
            if (row.startsWith("panel"))
                (new QWidget(&window))->setGeometry(300, 50, 80, 80);
        }
        window.show();
        const QStringList faults = test::ClippedIn(window);
        // Exactly one fault shows that every other widget in the window passes.
        QCOMPARE(faults.size(), 1);
        QVERIFY2(faults.front().contains(fault), qPrintable(faults.front()));
    }
};

QTEST_MAIN(ClippedInTest)
#include "ClippedInTest.moc"
