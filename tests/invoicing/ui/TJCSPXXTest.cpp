/*
 * Checks the TJCSPXX dialog, which shows invoice stock and issuing limits in two read-only grids
 * named stockGrid and limitsGrid. Online it fills both grids from the session's downloaded
 * datasets and picks their columns by name. Offline, given TaxKeyPorts, it shows the tax key's
 * stock and what the key's approval leaves; without ports those grids stay empty. Helpers build a
 * session and read a grid's captions and row text back from its model for comparison. The close
 * button must hide the dialog with an Accepted result.
 */
#include "invoicing/ui/TJCSPXX.h"

#include "TestSupport.h"
#include "app/TaxKeyPorts.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "foundation/PasswordHash.h"
#include "invoicing/InvoiceSession.h"
#include "taxkey/KeyFile.h"
#include "taxkey/VirtualTaxKey.h"
#include "UiSupport.h"

#include <QAbstractItemModel>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

using namespace kvnt;

class TJCSPXXTest : public QObject {
    Q_OBJECT
private slots:
    void showsStockAndLimitsUnderTheirCaptions();
    void offlineShowsTheKeysStockAndWhatItsApprovalLeaves();
    void closeButtonCloses();
};

namespace {

// Appends one row and fills only the named cells, so the pairs can come in any order.
void AddRow(DataSet& data, const std::vector<std::pair<const char*, const char*>>& cells)
{
    const std::size_t row = data.AppendRow();
    for (const auto& [column, value] : cells)
        data.SetText(row, column, value);
}

// A session as if both datasets had been downloaded: two stock rows (general and construction) but
// limits for the general kind only, so the limits grid must show exactly one row.
InvoiceSession Downloaded()
{
    InvoiceSession session;
    // Column order differs from the grid's: the grid picks columns by name.
    session.ClientDSNSRJC.Define({{"FPZL_DM", ColumnType::Text, 7},
                                  {"FP_DM", ColumnType::Text, 12},
                                  {"QSHM", ColumnType::Integer},
                                  {"ZZHM", ColumnType::Integer},
                                  {"SL", ColumnType::Integer},
                                  {"FP_MC", ColumnType::Text, 100}});
    AddRow(session.ClientDSNSRJC, {{"FPZL_DM", "0000011"}, {"FP_DM", "242012600011"}, {"QSHM", "1"}, {"ZZHM", "50"},
                                   {"SL", "50"}, {"FP_MC", "澜州省地方税务局通用网络发票"}});
    AddRow(session.ClientDSNSRJC, {{"FPZL_DM", "0002011"}, {"FP_DM", "242012620011"}, {"QSHM", "7"}, {"ZZHM", "9"},
                                   {"SL", "3"}, {"FP_MC", "建筑业统一网络发票"}});
    session.ClientDSNSRXKJE.Define({{"FPZL_DM", ColumnType::Text, 7},
                                    {"FP_MC", ColumnType::Text, 100},
                                    {"KKJE", ColumnType::Float},
                                    {"DZZD_JE", ColumnType::Float}});
    AddRow(session.ClientDSNSRXKJE,
           {{"FPZL_DM", "0000011"}, {"FP_MC", "澜州省地方税务局通用网络发票"}, {"KKJE", "100000.00"}, {"DZZD_JE", "10000.00"}});
    return session;
}

// Reads the horizontal header text of every model column in display order, so a comparison checks
// the column order as well as the captions.
QStringList Captions(const QTableView* grid)
{
    QStringList out;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        out << grid->model()->headerData(c, Qt::Horizontal).toString();
    return out;
}

// Reads the display text of every column in one row, as the model formats it; for example, the
// limit 100000.00 must keep its two decimals.
QStringList Row(const QTableView* grid, int row)
{
    QStringList out;
    for (int c = 0; c < grid->model()->columnCount(); ++c)
        out << grid->model()->index(row, c).data().toString();
    return out;
}

} // namespace

// The construction row has QSHM 7, ZZHM 9 and SL 3, so the grid's second row must read name, code,
// 3, 7, 9 in caption order rather than in dataset order.
void TJCSPXXTest::showsStockAndLimitsUnderTheirCaptions()
{
    const InvoiceSession session = Downloaded();
    LoginContext login;
    TJCSPXX window(session, login);
    QCOMPARE(window.windowTitle(), QStringLiteral("结存信息与发票信息"));

    auto* stock = window.findChild<QTableView*>(QStringLiteral("stockGrid"));
    auto* limits = window.findChild<QTableView*>(QStringLiteral("limitsGrid"));
    QVERIFY(stock && limits);
    QCOMPARE(Captions(stock), (QStringList{QStringLiteral("发票名称"), QStringLiteral("发票代码"), QStringLiteral("数量"),
                                           QStringLiteral("起始发票号码"), QStringLiteral("终止发票号码")}));
    QCOMPARE(stock->model()->rowCount(), 2);
    QCOMPARE(Row(stock, 1), (QStringList{QStringLiteral("建筑业统一网络发票"), QStringLiteral("242012620011"),
                                         QStringLiteral("3"), QStringLiteral("7"), QStringLiteral("9")}));

    QCOMPARE(Captions(limits),
             (QStringList{QStringLiteral("发票名称"), QStringLiteral("限制开票金额"), QStringLiteral("单张最大金额")}));
    QCOMPARE(limits->model()->rowCount(), 1);
    QCOMPARE(Row(limits, 0), (QStringList{QStringLiteral("澜州省地方税务局通用网络发票"), QStringLiteral("100000.00"),
                                          QStringLiteral("10000.00")}));
    // Cells must refuse editing, because the dialog only displays the data.
    QVERIFY(!(stock->model()->flags(stock->model()->index(0, 0)) & Qt::ItemIsEditable));
}

// Writes a key file with stock and approval for the general kind and opens it through a
// VirtualTaxKey. It then reads the taxpayer data into ClientlxNsrHdxx before building the dialog
// with the ports.
void TJCSPXXTest::offlineShowsTheKeysStockAndWhatItsApprovalLeaves()
{
    test::TempHome home;
    test::FixedClock clock;
    ErrorLog log(home.Dir(), clock);
    LoginContext login;
    login.Mode = WorkMode::Offline;
    login.Password = "123456";
    KeyFileContents key;
    key.uid = "90000001";
    key.secret = std::string(32, 'k');
    // The key's password hash is made from the same text as login.Password.
    key.passwordHash = PasswordHash::Make("123456");
    // 100.00 offline and 500.00 in all; 20.00 issued offline, 450.00 more counted against the total.
    key.approval = {{"0000011", 10, 5000, 10000, 50000, "20261212", 2000, 45000, 1}};
    // Two ranges under one code, 1..100 and 201..250. The grid's second row must show the later
    // range: 250 − 201 + 1 = 50 numbers, with both ends padded to eight digits.
    key.stock = {{"0000011", "242012600011", 1, 100}, {"0000011", "242012600011", 201, 250}};
    SaveKeyFile(home.File("ukey.key"), key);
    test::RecordingPrompter prompter;
    TaxKeyPorts ports(std::make_unique<VirtualTaxKey>(home.File("ukey.key"), clock, &log), login, prompter, log);
    QVERIFY(ports.ensureReady());
    InvoiceSession session = Downloaded();
    QVERIFY(ports.getNsrHdxx(session.ClientlxNsrHdxx));

    TJCSPXX window(session, login, nullptr, &ports, &log);
    auto* stock = window.findChild<QTableView*>(QStringLiteral("stockGrid"));
    auto* limits = window.findChild<QTableView*>(QStringLiteral("limitsGrid"));
    // The key's two ranges replace the two downloaded rows.
    QCOMPARE(stock->model()->rowCount(), 2);
    QCOMPARE(Row(stock, 1), (QStringList{QStringLiteral("澜州省地方税务局通用网络发票"), QStringLiteral("242012600011"),
                                         QStringLiteral("50"), QStringLiteral("00000201"), QStringLiteral("00000250")}));
    QCOMPARE(limits->model()->rowCount(), 1);
    // The expected 30.00 equals 500.00 less 450.00 less 20.00, which is below the 80.00 the
    // offline allowance leaves.
    QCOMPARE(Row(limits, 0), (QStringList{QStringLiteral("澜州省地方税务局通用网络发票"), QStringLiteral("30.00"),
                                          QStringLiteral("50.00")}));
    // Reading the key must raise no prompt.
    QVERIFY(prompter.messages.empty());

    // Without the key the offline grids stay empty; the downloaded datasets are not shown.
    TJCSPXX keyless(session, login);
    // Same session and offline login, but no ports, so nothing from the datasets may show.
    QCOMPARE(keyless.findChild<QTableView*>(QStringLiteral("stockGrid"))->model()->rowCount(), 0);
    QCOMPARE(keyless.findChild<QTableView*>(QStringLiteral("limitsGrid"))->model()->rowCount(), 0);
}

void TJCSPXXTest::closeButtonCloses()
{
    // A default-constructed session: the dialog must cope with datasets that were never defined.
    const InvoiceSession session;  // nothing downloaded: closed datasets
    LoginContext login;
    TJCSPXX window(session, login);
    window.show();
    QCOMPARE(window.findChild<QTableView*>(QStringLiteral("stockGrid"))->model()->rowCount(), 0);
    auto* close = window.findChild<QPushButton*>(QStringLiteral("closeButton"));
    QVERIFY(close);
    QCOMPARE(close->text(), QStringLiteral("关闭"));
    // Clicking must both hide the dialog and end it with Accepted. The dialog is shown first so
    // that the visibility check means something.
    close->click();
    QVERIFY(!window.isVisible());
    QCOMPARE(window.result(), int(QDialog::Accepted));
}

KVNT_WINDOW_TEST_MAIN(TJCSPXXTest)
#include "TJCSPXXTest.moc"
