// The amount dialog over amount rows held in memory: an error inside "确定" is reported with the
// dialog's own text, and the dialog stays open.
#include "stock/ui/TFormSubusercashdivide.h"

#include "LocalDesk.h"
#include "UiSupport.h"
#include "foundation/DataSet.h"
#include "foundation/TextCodec.h"
#include "stock/SubUserLink.h"
#include "stock/SubUserSetup.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace kvnt;

namespace {

// A table of text columns with its rows.
DataSet Table(const std::vector<std::string>& columns, const std::vector<std::vector<std::string>>& rows)
{
    std::vector<DataColumn> defined;
    for (const std::string& name : columns)
        defined.push_back({name, ColumnType::Text, 100});
    DataSet table;
    table.Define(defined);
    for (const auto& cells : rows) {
        const std::size_t row = table.AppendRow();
        for (std::size_t column = 0; column < columns.size(); ++column)
            table.SetText(row, columns[column], cells[column]);
    }
    return table;
}

} // namespace

class TFormSubusercashdivideTest : public QObject {
    Q_OBJECT

private slots:
    void anErrorInsideConfirmIsReportedWithTheDialogsText()
    {
        test::LocalDesk desk;
        SubUserLink link({desk.login, desk.config, desk.prompter, desk.clock, desk.log, desk.client, nullptr,
                          "分用户设置窗体"});
        SubUserSetup setup(link, "420100000000002", {desk.prompter, desk.clock, desk.log});
        setup.NsrfhjeinfoDataSet =
            Table({"FYHH", "FP_MC", "FPZL_DM", "XZKP_JE", "ZJKP_JE", "YKP_JE", "LXXK_JE", "SQFP_BJ"},
                  {{"00000001", "通用发票", "0000011", "1000.00", "100.00", "0", "0", "0"}});
        // Two sub-user rows, so the target combo has a second entry to pick at index 1.
        setup.subDataset = Table({"FYHH", "SQFP_BJ"}, {{"00000001", "0"}, {"00000002", "0"}});
        // The dialog is built while the amount row still exists; the row is deleted only
        // afterwards, so "确定" runs against a table that no longer has the row the dialog showed.
        TFormSubusercashdivide dialog(setup, 0, desk.prompter, desk.log);
        test::FindIn<QLineEdit>(dialog, "EditMonthlyPart")->setText(QStringLiteral("100"));
        test::FindIn<QComboBox>(dialog, "ComboTarget")->setCurrentIndex(1);
        // The row the dialog shows is gone when "确定" is pressed.
        setup.NsrfhjeinfoDataSet.DeleteRow(0);
        test::FindIn<QPushButton>(dialog, "ButtonOk")->click();
        // The prompter records the kind and the text, so the expected value is "info:" followed by
        // the dialog's own message rather than whatever the failing step raised.
        QCOMPARE(desk.prompter.Last(), std::string("info:分配分用户限开金额异常！"));
        // The dialog must not have been accepted, which is how the test checks that it is still
        // open after the error.
        QVERIFY(dialog.result() != QDialog::Accepted);
        // The log is compared as raw bytes against the GBK encoding of the text, so a log written
        // in UTF-8 would not match.
        const std::string log = test::ReadFileBytes(desk.home.File("errorlog.ini"));
        QVERIFY(log.find(Utf8ToGbk("用户分配限开金额")) != std::string::npos);
    }
};

KVNT_WINDOW_TEST_MAIN(TFormSubusercashdivideTest)
#include "TFormSubusercashdivideTest.moc"
