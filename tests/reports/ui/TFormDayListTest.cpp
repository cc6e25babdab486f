// The daily list as a clerk meets it: opened for today, the query panel and its rules, colours,
// sorting, a long list that shows its first rows at once, and the export into a spreadsheet.
#include "ListDatabase.h"
#include "UiSupport.h"
#include "foundation/LoginContext.h"
#include "reports/ui/ListFooter.h"
#include "reports/ui/TFormDayList.h"

#include <QAction>
#include <QDateEdit>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QtTest>

#include <fstream>
#include <memory>

using namespace kvnt;

namespace {

using Invoice = test::ListDatabase::Invoice;

// Bundles a test database, a login carrying that database's user and sub identifiers, a prompter
// that records messages, and the window under test. Each test builds its own fixture, so no state
// passes between tests.
struct DayFixture {
    DayFixture()
    {
        login.NSRLSH = test::ListDatabase::User;
        login.FYHH = test::ListDatabase::Sub;
    }

    // Four invoices fall on 2026-12-12 with state codes 1, 0, 2 and 3, and one falls on
    // 2026-12-11. Only a range query that starts on the 11th brings in the fifth row, which is how
    // queryPanelRules goes from 4 rows to 5.
    void AddDay()
    {
        // The long payer name on this row is the text that the column-width check in the first
        // test measures.
        db.Add({"1", 100.00, "2026-12-12", "00000001", "通用发票", "澜州市第一付款单位有限责任公司"});
        db.Add({"0", 50.00, "2026-12-12", "00000002", "通用发票", "乙"});
        db.Add({"2", 30.00, "2026-12-12", "00000003", "通用发票", "丙"});
        db.Add({"3", -30.00, "2026-12-12", "00000004", "通用发票", "丁"});
        db.Add({"1", 5.00, "2026-12-11", "00000005", "通用发票", "戊"});
    }

    // Unless the caller supplies its own chooser, an export-file chooser is installed that records
    // each proposed name in proposals and answers with exportFile, so no file dialog opens. Each
    // call replaces any earlier window, and the new one is shown at once.
    TFormDayList& Open(ListWindowOptions options = {})
    {
        if (!options.chooseExportFile) {
            options.chooseExportFile = [this](const QString& proposed) {
                proposals << proposed;
                return exportFile;
            };
        }
        // window is declared last among the members, so it is destroyed before the database, login
        // and prompter it was built with.
        window = std::make_unique<TFormDayList>(db.store, login, prompter, db.clock, nullptr, std::move(options));
        window->show();
        return *window;
    }

    template <typename T> T* Find(const char* name) { return kvnt::test::FindIn<T>(*window, name); }
    QTableView* Grid() { return Find<QTableView>("GridList"); }
    // Finds the column through the window's list by field name, then reads the display text of the
    // grid's model at that row. After a sort it therefore sees the rows in their shown order.
    QString Cell(int row, const char* field)
    {
        const int column = static_cast<int>(window->List().ColumnIndex(field));
        return Grid()->model()->index(row, column).data().toString();
    }
    // Collects one field's text from every row the grid's model holds at this moment, top to
    // bottom.
    QStringList Column(const char* field)
    {
        QStringList cells;
        for (int row = 0; row < Grid()->model()->rowCount(); ++row)
            cells << Cell(row, field);
        return cells;
    }
    QWidget* Panel() { return Find<QWidget>("PanelQuery"); }

    test::ListDatabase db;
    LoginContext login;
    test::RecordingPrompter prompter;
    // The file name the installed chooser returns to the window on each export.
    QString exportFile;
    // Every name the window proposed to the chooser, in call order.
    QStringList proposals;
    std::unique_ptr<TFormDayList> window;
};

} // namespace

class TFormDayListTest : public QObject {
    Q_OBJECT
private slots:
    // The test database's clock stands on 2026-12-12, so the day editor and the status line show
    // that date and only that day's four rows load.
    void opensMaximisedWithTodaysListColoursAndFooters()
    {
        DayFixture f;
        f.AddDay();
        TFormDayList& window = f.Open();
        QCOMPARE(window.windowTitle(), QStringLiteral("日汇总清单"));
        QCOMPARE(f.Find<QLabel>("LabelTitle")->text(), QStringLiteral("日汇总清单"));
        QVERIFY(window.windowState() & Qt::WindowMaximized);
        QVERIFY(f.Panel()->isVisible());
        QCOMPARE(f.Find<QDateEdit>("DateDay")->date(), QDate(2026, 12, 12));
        QVERIFY(f.Find<QPushButton>("ButtonStayInFront")->isChecked());
        QCOMPARE(f.Find<QPushButton>("ButtonStayInFront")->text(), QStringLiteral("查询后隐藏"));
        QCOMPARE(f.Find<QLabel>("StatusPanel1")->text(), QStringLiteral("按日期查询"));
        QCOMPARE(f.Find<QLabel>("StatusPanel2")->text(), QStringLiteral("您输入的查询日期是【2026-12-12】"));

        // Rows come in state order 0, 1, 2, 3: the void row with amount 50 comes first and the
        // original with amount 100 comes second. 序号 counts shown rows, not invoices.
        QCOMPARE(f.Column("序号"), (QStringList{"1", "2", "3", "4"}));
        QCOMPARE(f.Column("发票状态"), (QStringList{"作废", "正常", "被红字", "红字"}));
        QCOMPARE(f.Column("开票金额"), (QStringList{"50.00", "100.00", "30.00", "-30.00"}));
        // Footer row 0 totals the void rows, row 1 the red-letter rows and row 2 the valid ones.
        // Each gives a label under the name column, a count under the number column and a sum
        // under the amount column, and the sums drop their decimals ("50", not "50.00").
        auto* footer = f.Find<ListFooter>("GridFooter");
        QVERIFY(footer->isVisible());
        const int name = window.List().ColumnIndex("发票名称");
        const int no = window.List().ColumnIndex("NO码");
        const int amount = window.List().ColumnIndex("开票金额");
        const QStringList footers{footer->Text(0, name) + "|" + footer->Text(0, no) + "|" + footer->Text(0, amount),
                                  footer->Text(1, name) + "|" + footer->Text(1, no) + "|" + footer->Text(1, amount),
                                  footer->Text(2, name) + "|" + footer->Text(2, no) + "|" + footer->Text(2, amount)};
        QCOMPARE(footers, (QStringList{"总计(作废)|1 张|50", "总计(红字)|1 张|-30", "总计(有效)|2 张|100"}));

        // Void rows blue, red-letter rows red, the red-lettered original as any other; rows
        // alternate between two backgrounds.
        const auto colour = [&](int row, int role) {
            // Reads the brush in column 0 for the given role and returns its colour.
            return f.Grid()->model()->index(row, 0).data(role).value<QBrush>().color();
        };
        QCOMPARE(colour(0, Qt::ForegroundRole), QColor(Qt::blue));
        // Normal and red-lettered rows carry no foreground data at all, so the view's default text
        // colour applies.
        QVERIFY(!f.Grid()->model()->index(1, 0).data(Qt::ForegroundRole).isValid());
        QVERIFY(!f.Grid()->model()->index(2, 0).data(Qt::ForegroundRole).isValid());
        QCOMPARE(colour(3, Qt::ForegroundRole), QColor(Qt::red));
        // Row 0 differs from row 1 but matches row 2, which shows the two backgrounds alternating.
        QVERIFY(colour(0, Qt::BackgroundRole) != colour(1, Qt::BackgroundRole));
        QCOMPARE(colour(0, Qt::BackgroundRole), colour(2, Qt::BackgroundRole));
        // The given widths at least; wider where the text shown needs it.
        QVERIFY(f.Grid()->columnWidth(no) >= 150);
        QVERIFY(f.Grid()->columnWidth(window.List().ColumnIndex("收款方名称")) >= 240);
        const int payer = window.List().ColumnIndex("付款方名称");
        // The payer column must be at least as wide as the long name from AddDay takes up in the
        // grid's own font.
        QVERIFY(f.Grid()->columnWidth(payer) >=
                f.Grid()->fontMetrics().horizontalAdvance(QStringLiteral("澜州市第一付款单位有限责任公司")));
        // The selected row's bold 12-point text keeps off the rules of its cells.
        QFont selected = f.Grid()->font();
        selected.setBold(true);
        selected.setPointSize(12);
        // The 20-character sample is checked against the NO码 column and the amount text against
        // the amount column. Each needs 8 pixels of room beyond its advance in the bold 12-point
        // font.
        for (const QString& text : {QStringLiteral("24200009000100000001"), QStringLiteral("100.00")}) {
            const int column = text.size() == 20 ? no : amount;
            QVERIFY2(QFontMetrics(selected).horizontalAdvance(text) + 8 <= f.Grid()->columnWidth(column),
                     qPrintable(text));
        }
        // The query panel lies beside the columns, over none of them.
        const QRect grid(f.Grid()->mapTo(&window, QPoint(0, 0)), f.Grid()->size());
        QVERIFY(!grid.intersects(f.Panel()->geometry()));
        // A row is selected before the screenshot, so the picture shows the selected row's style.
        f.Grid()->selectRow(1);
        test::Screenshot(window, "TFormDayList.png");
    }

    // Choosing the range mode switches the status line, disables the single-day editor and enables
    // the range editors.
    void queryPanelRules()
    {
        DayFixture f;
        f.AddDay();
        TFormDayList& window = f.Open();
        auto* range = f.Find<QRadioButton>("RadioByRange");
        range->click();
        QCOMPARE(f.Find<QLabel>("StatusPanel1")->text(), QStringLiteral("按日期区间查询"));
        QVERIFY(!f.Find<QDateEdit>("DateDay")->isEnabled());
        QVERIFY(f.Find<QDateEdit>("DateFrom")->isEnabled());
        // A start date of the 13th lies after the end date of the 12th. The query is refused with
        // an info message, and the grid keeps the 4 rows it had.
        f.Find<QDateEdit>("DateFrom")->setDate(QDate(2026, 12, 13));
        f.Find<QPushButton>("ButtonQuery")->click();
        QCOMPARE(f.prompter.Last(), std::string("info:【查询日期起】不能大于【查询日期止】！"));
        QCOMPARE(f.Column("序号").size(), 4);

        // Starting on the 11th brings in the fifth invoice of AddDay.
        f.Find<QDateEdit>("DateFrom")->setDate(QDate(2026, 12, 11));
        auto* stay = f.Find<QPushButton>("ButtonStayInFront");
        stay->click();  // released: the panel goes after a query
        QCOMPARE(stay->text(), QStringLiteral("始终前端显示"));
        f.Find<QPushButton>("ButtonQuery")->click();
        QCOMPARE(f.Find<QLabel>("StatusPanel1")->text(), QStringLiteral("按日期区间查询"));
        QCOMPARE(f.Find<QLabel>("StatusPanel2")->text(), QStringLiteral("您输入的查询区间从【2026-12-11】至【2026-12-12】"));
        QCOMPARE(f.Column("序号").size(), 5);
        // With the stay button released, the panel hides itself after a successful query.
        QVERIFY(!f.Panel()->isVisible());

        // A click on the grid brings it back; the context menu's entry toggles it.
        QTest::mouseClick(f.Grid()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        QVERIFY(f.Panel()->isVisible());
        // The zero-delay timer runs this check from the event loop once the menu has popped up,
        // and QTRY_VERIFY waits for the popup. The checkable entry starts checked while the panel
        // is visible; triggering it hides the panel, and closing the menu ends the popup.
        QTimer::singleShot(0, [&] {
            QTRY_VERIFY(QApplication::activePopupWidget());
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QAction* input = menu->findChild<QAction*>("ActionInputQuery");
            QVERIFY(input->isCheckable() && input->isChecked());
            input->trigger();
            menu->close();
        });
        emit f.Grid()->customContextMenuRequested(QPoint(20, 10));
        QVERIFY(!f.Panel()->isVisible());
        // A double click on the grid also shows the panel again.
        QTest::mouseDClick(f.Grid()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
        QVERIFY(f.Panel()->isVisible());
        // The hide button hides the panel while leaving the window's title as it was.
        f.Find<QPushButton>("ButtonHide")->click();
        QVERIFY(!f.Panel()->isVisible());
        QCOMPARE(window.windowTitle(), QStringLiteral("日汇总清单"));
    }

    // The first click on a header section sorts that column ascending and sets the indicator; the
    // second click reverses both. The 序号 values stay 1 to 4 in both orders, so they number shown
    // positions rather than travelling with their records.
    void titleClicksSortAscendingThenDescending()
    {
        DayFixture f;
        f.AddDay();
        f.Open();
        QHeaderView* header = f.Grid()->horizontalHeader();
        const int amount = f.window->List().ColumnIndex("开票金额");
        // Clicks 5 pixels inside the left edge of the amount section, at half the header's height.
        const QPoint at(header->sectionViewportPosition(amount) + 5, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.Column("开票金额"), (QStringList{"-30.00", "30.00", "50.00", "100.00"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(f.Column("开票金额"), (QStringList{"100.00", "50.00", "30.00", "-30.00"}));
        QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(f.Column("序号"), (QStringList{"1", "2", "3", "4"}));
    }

    // 3000 rows of 0.10 with firstRows set to 50. The grid shows 50 rows at once and hides the
    // footer; the rest arrives later, and QTRY_COMPARE waits for it. The valid sum then reads 3000
    // × 0.10 = 300, without decimals.
    void longListShowsItsFirstRowsAtOnce()
    {
        DayFixture f;
        for (int i = 0; i < 3000; ++i)
            f.db.Add({"1", 0.10, "2026-12-12", QString::number(10000000 + i).toStdString()});
        ListWindowOptions options;
        options.firstRows = 50;
        f.Open(std::move(options));
        QCOMPARE(f.Grid()->model()->rowCount(), 50);
        QVERIFY(!f.Find<ListFooter>("GridFooter")->isVisible());
        QTRY_COMPARE(f.Grid()->model()->rowCount(), 3000);
        QTRY_VERIFY(f.Find<ListFooter>("GridFooter")->isVisible());
        QCOMPARE(f.Find<ListFooter>("GridFooter")->Text(2, f.window->List().ColumnIndex("开票金额")),
                 QStringLiteral("300"));
    }

    // The export file lies in the test database's home directory. The name proposed to the chooser
    // is the prefix KVNTRJ followed by the day.
    void exportWritesTheListAsShown()
    {
        DayFixture f;
        f.AddDay();
        f.exportFile = QString::fromStdString(f.db.home.File("KVNTRJ2026-12-12.xlsx"));
        f.Open();
        // The list is sorted by amount first, so the file must show the rows in that order: -30.00
        // lands in F2 and 100.00 in F5.
        f.window->SortBy(f.window->List().ColumnIndex("开票金额"));
        f.window->Export();
        QCOMPARE(f.proposals, QStringList{"KVNTRJ2026-12-12.xlsx"});
        // Both prompter lines carry the test clock's timestamp, written before and after the
        // export.
        QCOMPARE(f.prompter.messages, (std::vector<std::string>{"line:★数据导出中，请稍等...！  --2026-12-12 10:30:00",
                                                                "line:★数据导出成功！  --2026-12-12 10:30:00"}));
        const std::string cells = f.db.home.File("cells");
        // Runs the helper script on the exported file through the shell and writes its output to
        // the file "cells". An exit code of 0 is required before anything is read.
        QCOMPARE(test::RunCommand("/usr/bin/python3 " KVNT_SOURCE_DIR "/tests/support/xlsx_cells.py '" +
                                  f.exportFile.toStdString() + "' > '" + cells + "'"),
                 0);
        std::ifstream in(cells);
        const std::string read(std::istreambuf_iterator<char>(in), {});
        // Each expected line starts with a cell reference followed by tab-separated fields printed
        // by the helper script. Row 1 holds the titles, and in row 5 (the last, after sorting) 序号
        // is 4, which confirms that the numbering follows the shown order.
        for (const char* line : {"F1\ttext\t开票金额\t0.00\tFF0000FF\n", "F2\tnumber\t-30.00\t0.00\t\n",
                                 "F5\tnumber\t100.00\t0.00\t\n", "I2\ttext\t红字\t@\t\n", "C5\ttext\t24200009000100000001\t@\t\n",
                                 "A5\ttext\t4\t@\t\n", "J2\ttext\t2026-12-12\t@\t\n"})
            QVERIFY2(read.find(line) != std::string::npos, line);

        // No list of the day: nothing to export, and no dialog.
        DayFixture empty;
        empty.Open();
        // An empty day hides the footer. Export then neither calls the chooser nor writes a file,
        // and it only records the "no list today" line.
        QVERIFY(!empty.Find<ListFooter>("GridFooter")->isVisible());
        empty.window->Export();
        QVERIFY(empty.proposals.isEmpty());
        QCOMPARE(empty.prompter.messages, (std::vector<std::string>{"line:★本日没有清单，不能导出！"}));
    }
};

KVNT_WINDOW_TEST_MAIN(TFormDayListTest)
#include "TFormDayListTest.moc"
