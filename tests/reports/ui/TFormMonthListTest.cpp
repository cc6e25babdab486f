// The monthly list: opened for this month of this year, its sum footer, its own export name and
// "no list" line, and the stay button that keeps its caption.
#include "ListDatabase.h"
#include "UiSupport.h"
#include "foundation/LoginContext.h"
#include "reports/ui/ListFooter.h"
#include "reports/ui/TFormMonthList.h"

#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace kvnt;

class TFormMonthListTest : public QObject {
    Q_OBJECT
private slots:
    // Six invoices, five of them in December 2026. The monthly list groups them by invoice name
    // and date, so 2026-12-01 gives one row, where the states 1 and 2 sum to 100 + 30 = 130.00 in
    // 2 invoices and the void one adds 50.00 in 1. The 2025 row stays out because only this month
    // of this year counts.
    void opensWithThisMonthOfThisYear()
    {
        test::ListDatabase db;
        db.Add({"1", 100.00, "2026-12-01", "00000001", "通用发票"});
        db.Add({"2", 30.00, "2026-12-01", "00000002", "通用发票"});
        db.Add({"0", 50.00, "2026-12-01", "00000003", "通用发票"});
        db.Add({"3", -30.00, "2026-12-12", "00000004", "通用发票"});
        db.Add({"1", 200.00, "2026-12-12", "00000005", "建筑业统一网络发票"});
        db.Add({"1", 999.00, "2025-12-12", "00000006", "通用发票"});  // December a year before
        LoginContext login;
        login.NSRLSH = test::ListDatabase::User;
        login.FYHH = test::ListDatabase::Sub;
        test::RecordingPrompter prompter;
        QStringList proposals;
        ListWindowOptions options;
        // Records each name the window proposes; no file is chosen, so the export ends without any
        // message.
        options.chooseExportFile = [&](const QString& proposed) {
            proposals << proposed;
            return QString();
        };
        TFormMonthList window(db.store, login, prompter, db.clock, nullptr, options);
        window.show();

        QCOMPARE(window.windowTitle(), QStringLiteral("月汇总清单"));
        QVERIFY(window.windowState() & Qt::WindowMaximized);
        QCOMPARE(window.findChild<QDateEdit*>("DateDay")->date(), QDate(2026, 12, 12));
        auto* stay = window.findChild<QPushButton*>("ButtonStayInFront");
        QVERIFY(stay->isChecked());
        // Unlike in the day list, the caption stays the same when the button is clicked.
        QCOMPARE(stay->text(), QStringLiteral("始终前端显示"));
        stay->click();
        QCOMPARE(stay->text(), QStringLiteral("始终前端显示"));

        auto* grid = window.findChild<QTableView*>("GridList");
        // Five December 2026 invoices collapse into three groups: two names on the 12th and one on
        // the 1st.
        QCOMPARE(grid->model()->rowCount(), 3);
        const auto row = [&](int r) {
            QStringList cells;
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                cells << grid->model()->index(r, c).data().toString();
            return cells.join('|');
        };
        // Column order: 序号, name, normal sum and count, void sum and count, red-letter sum and
        // count, date.
        QCOMPARE(row(0), QStringLiteral("1|通用发票|130.00|2|50.00|1|0.00|0|2026-12-01"));
        QCOMPARE(row(1), QStringLiteral("2|建筑业统一网络发票|200.00|1|0.00|0|0.00|0|2026-12-12"));
        QCOMPARE(row(2), QStringLiteral("3|通用发票|0.00|0|0.00|0|-30.00|1|2026-12-12"));
        auto* footer = window.findChild<ListFooter*>("GridFooter");
        QStringList sums;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            sums << footer->Text(0, c);
        // A single footer row: blank under 序号, the label under the name, each sum and count
        // totalled across the groups (130 + 200 + 0 = 330.00, 2 + 1 + 0 = 3), and blank under the
        // date.
        QCOMPARE(sums.join('|'), QStringLiteral("|总计|330.00|3|50.00|1|-30.00|1|"));
        // The monthly widths are fixed values, compared exactly rather than as minimums.
        QCOMPARE(grid->columnWidth(window.List().ColumnIndex("发票名称")), 240);
        QCOMPARE(grid->columnWidth(window.List().ColumnIndex("正常开具发票数量")), 200);
        QCOMPARE(grid->columnWidth(window.List().ColumnIndex("开票日期")), 150);
        // No status colours in the monthly list.
        QVERIFY(!grid->model()->index(2, 0).data(Qt::ForegroundRole).isValid());

        window.Export();
        // The month's name uses the prefix KVNTYJ with the year and month only.
        QCOMPARE(proposals, QStringList{"KVNTYJ2026-12.xlsx"});
        QVERIFY(prompter.messages.empty());  // cancelled in the dialog

        grid->selectRow(0);
        test::Screenshot(window, "TFormMonthList.png");

        // With every record deleted, a rerun query leaves the grid empty and the footer hidden.
        // Export then reports the month's own "no list" line.
        db.store.Exec("DELETE FROM 网络发票开票记录主表");
        window.RunQuery(ListQuery::Day("2026-12-12"));
        QCOMPARE(grid->model()->rowCount(), 0);
        QVERIFY(!footer->isVisible());
        window.Export();
        QCOMPARE(prompter.messages, (std::vector<std::string>{"line:★本月没有清单，不能导出！"}));
    }
};

KVNT_WINDOW_TEST_MAIN(TFormMonthListTest)
#include "TFormMonthListTest.moc"
