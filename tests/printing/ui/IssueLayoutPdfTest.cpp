// Prints the issue layouts to PDF and reads the words back with pdftotext -bbox: every text box
// must start where the paper expects it.
#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "invoicing/InvoiceKind.h"
#include "printing/IssueRecord.h"
#include "printing/PrintSettings.h"
#include "printing/QrCode.h"
#include "printing/ui/InvoicePrinterQt.h"
#include "printing/ui/IssuePage.h"
#include "printing/ui/QrPicture.h"
#include "printing/ui/QtPrintSettings.h"
#include "upgrader/SchemaUpgrader.h"

#include "TestSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <thread>

using namespace kvnt;

namespace {

constexpr double MmPerPoint = 25.4 / 72.0;
constexpr double Tolerance = 1.0;  // mm
constexpr double Slack = 0.3;      // mm a glyph's box may reach past its text box

struct Word {
    QString text;
    double left, top, right, bottom;  // mm
};

std::vector<Word> WordsOf(const std::string& pdf)
{
    const std::string xml = pdf + ".xml";
    if (test::RunCommand("pdftotext -bbox '" + pdf + "' '" + xml + "'") != 0)
        return {};
    QFile file(QString::fromStdString(xml));
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());
    static const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    std::vector<Word> words;
    for (auto it = word.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        words.push_back({m.captured(5), m.captured(1).toDouble() * MmPerPoint, m.captured(2).toDouble() * MmPerPoint,
                         m.captured(3).toDouble() * MmPerPoint, m.captured(4).toDouble() * MmPerPoint});
    }
    return words;
}

QString Unescaped(const std::string& text)
{
    return QString::fromStdString(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;");
}

// The words of a box: its first word on each of its lines.
class BoxCheck {
public:
    BoxCheck(const std::vector<Word>& words, const PageMarginsMm& margins) : words_(words), margins_(margins) {}

    // Where the box's line starts in the PDF; nothing when no word of that text lies at the box.
    std::optional<Word> LineAt(const FilledBox& filled, const std::string& line, double expectedTop) const
    {
        const LayoutBox& box = *filled.box;
        const QString text = Unescaped(line);
        const QString first = text.split(' ', Qt::SkipEmptyParts).value(0);
        // Leading blanks (amounts padded to five characters) push the word right by up to half
        // an em each.
        const double blanks = static_cast<double>(text.indexOf(first)) * 1.6;
        const double left = margins_.left + box.left;
        const double right = left + box.width;
        for (const Word& w : words_) {
            // A word wrapped inside its box starts the line's text.
            const bool same = w.text.startsWith(first) || (!w.text.isEmpty() && first.startsWith(w.text));
            if (!same || std::fabs(w.top - expectedTop) > Tolerance)
                continue;
            const bool placed = box.align == BoxAlign::Left     ? w.left >= left - Tolerance && w.left <= left + blanks + Tolerance
                                : box.align == BoxAlign::Right  ? std::fabs(w.right - right) <= Tolerance
                                                                : std::fabs((w.left + w.right) / 2 - (left + right) / 2) <= Tolerance;
            if (placed)
                return w;
        }
        return std::nullopt;
    }
    double Top(const LayoutBox& box) const { return margins_.top + box.top; }

private:
    const std::vector<Word>& words_;
    PageMarginsMm margins_;
};

} // namespace

class IssueLayoutPdfTest : public QObject {
    Q_OBJECT

private:
    test::TempHome home_;
    test::FixedClock clock_;
    LocalStore store_;
    LoginContext login_;

    // Every text box's first line starts at the box's top-left corner (or its centre or right
    // edge, as the box aligns) plus the page margins.
    void CheckPositions(const IssuePage& issue, const std::string& pdf)
    {
        const std::vector<Word> words = WordsOf(pdf);
        QVERIFY2(!words.empty(), "pdftotext read no words");
        const BoxCheck check(words, issue.page.MarginsMm());
        int checked = 0;
        for (const FilledBox& filled : issue.boxes) {
            if (filled.lines.empty() || filled.lines.front().find_first_not_of(' ') == std::string::npos)
                continue;
            const LayoutBox& box = *filled.box;
            QVERIFY2(check.LineAt(filled, filled.lines.front(), check.Top(box)),
                     qPrintable(QString("%1 \"%2\" is not at its place")
                                    .arg(QString::fromUtf8(box.name.data(), box.name.size()),
                                         QString::fromStdString(filled.lines.front()))));
            ++checked;
        }
        QVERIFY(checked >= 20);
    }

    // Every list box of the page has the same number of lines, and line i of every list lies at
    // the same height.
    void CheckListsAligned(const IssuePage& issue, const std::string& pdf, std::size_t rows)
    {
        const std::vector<Word> words = WordsOf(pdf);
        const BoxCheck check(words, issue.page.MarginsMm());
        std::vector<double> heights;
        for (const FilledBox& filled : issue.boxes) {
            if (filled.box->source != BoxSource::List)
                continue;
            QCOMPARE(filled.lines.size(), rows);
            double top = check.Top(*filled.box);
            for (std::size_t i = 0; i < rows; ++i) {
                const auto at = check.LineAt(filled, filled.lines[i], top);
                QVERIFY2(at, filled.lines[i].c_str());
                if (heights.size() <= i)
                    heights.push_back(at->top);
                QVERIFY2(std::fabs(at->top - heights[i]) < 0.2, filled.lines[i].c_str());
                top = at->top + 3.9;  // one 9 pt line further down
            }
        }
        QCOMPARE(heights.size(), rows);
    }

private slots:
    void initTestCase()
    {
        CreateDatabase(home_.Dir(), AppConfig(home_.Dir()), clock_, [](const std::string&) { return std::string(); });
        store_.Open(home_.File(LocalStore::FileName));
        login_.ProgramDir = home_.Dir();
        login_.SWJG_MC = "澜州市地方税务局第一分局";
        login_.SWJG_DM = "24201000000";
    }

    void everyTextBoxLandsAtItsPosition_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("lsh");
        QTest::newRow("general") << "0000011" << "1";
        QTest::newRow("construction") << "0002011" << "2";
        QTest::newRow("real estate") << "0009011" << "3";
        QTest::newRow("insurance") << "0003011" << "4";
    }

    void everyTextBoxLandsAtItsPosition()
    {
        QFETCH(QString, kind);
        QFETCH(QString, lsh);
        const PrintLayout& layout = *IssueLayoutFor(kind.toStdString());
        const IssuePage issue =
            OpenIssuePage(store_, layout, lsh.toStdString(), IssueTable::PrintTest, login_, std::string());
        const std::string pdf = home_.File(lsh.toStdString() + ".pdf");
        WriteIssuePdf(issue, pdf);
        CheckPositions(issue, pdf);
    }

    void storedMarginsShiftThePrint()
    {
        // A sample stored as an issued invoice, printed with its kind's stored settings.
        store_.Exec("INSERT INTO 网络发票开票记录主表(开票记录流水号,发票种类代码,印刷发票代码,印刷发票号码,机打发票代码,"
                    "机打发票号码,金额小写,防伪码,查询码,纳税人名称,纳税人识别号,付款方名称,付款方证件号码,开票人,开票日期,"
                    "广告语,金额大写,备注) SELECT 'P1',发票种类代码,印刷发票代码,印刷发票号码,机打发票代码,机打发票号码,"
                    "金额小写,防伪码,查询码,纳税人名称,纳税人识别号,付款方名称,付款方证件号码,开票人,开票日期,广告语,"
                    "金额大写,备注 FROM 打印调试 WHERE 开票记录流水号='1'");
        store_.Exec("UPDATE 澜州省税收通用发票明细 SET 开票记录流水号='P1' WHERE 开票记录流水号='1'");
        const AppConfig config(home_.Dir());
        config.Write("通用发票打印设置", "9-7-1-2-0-30-0-45-0-0-");
        test::RecordingPrompter prompter;
        InvoicePrinterQt printer(store_, config, prompter, login_, [](const std::string&) { return std::string(); });
        const std::string pdf = home_.File("P1.pdf");
        printer.PrintToPdf("P1", pdf);

        IssuePage issue = OpenIssuePage(store_, *IssueLayoutFor("0000011"), "P1", IssueTable::Issued, login_, "");
        issue.page.margins = {30, 0, 45, 0};
        CheckPositions(issue, pdf);
        QVERIFY(prompter.messages.empty());
        store_.Exec("UPDATE 澜州省税收通用发票明细 SET 开票记录流水号='1' WHERE 开票记录流水号='P1'");
    }

    void listsPrintOneLinePerRowAligned_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("lsh");
        QTest::addColumn<QString>("insert");
        QTest::newRow("general") << "0000011" << "1"
                                 << "INSERT INTO 澜州省税收通用发票明细(开票记录明细流水号,开票记录流水号,项目名称,金额) "
                                    "VALUES('1-3','1','餐饮业-早餐',12.5)";
        QTest::newRow("construction") << "0002011" << "2"
                                      << "INSERT INTO 澜州省建筑安装业发票明细(开票记录明细流水号,开票记录流水号,项目名称,"
                                         "结算项目,完税证号,金额) VALUES('2-2','2','x','尾款','WSZ2',18),"
                                         "('2-3','2','y','质保金','WSZ3',7)";
        QTest::newRow("insurance") << "0003011" << "4"
                                   << "INSERT INTO 澜州省保险业统一网络发票明细(开票记录明细流水号,开票记录流水号,承保险种,"
                                      "保单（批）号,说明,金额) VALUES('4-2','4','商业险','PD2','续保',10),"
                                      "('4-3','4','车损险','PD3','新保',20)";
    }

    void listsPrintOneLinePerRowAligned()
    {
        QFETCH(QString, kind);
        QFETCH(QString, lsh);
        QFETCH(QString, insert);
        store_.Exec(insert.toStdString());
        const IssuePage issue = OpenIssuePage(store_, *IssueLayoutFor(kind.toStdString()), lsh.toStdString(),
                                              IssueTable::PrintTest, login_, std::string());
        const std::string pdf = home_.File("list" + lsh.toStdString() + ".pdf");
        WriteIssuePdf(issue, pdf);
        CheckListsAligned(issue, pdf, 3);
    }

    // Texts longer than their boxes (at the most the page lets a user type) stay inside the
    // box on the pre-printed form: smaller down to 6 pt, then cut, never running onto the
    // neighbouring printed fields. Boxes of the general invoice, from the paper's geometry.
    void longTextsStayInsideTheirBoxes()
    {
        const struct {
            const char* name;
            QChar glyph;         // used by this box alone
            int length;          // characters stored
            bool whole;          // all of them printed
            double left, top, width, height;
        } boxes[] = {
            {"payer name", u'鑫', 104, true, 37.0, 61.6, 84.7, 9.3},
            {"drawer", u'森', 20, false, 29.1, 154.3, 21.4, 4.2},
            {"item list", u'淼', 46, true, 18.5, 97.4, 101.9, 21.2},
            {"remarks", u'焱', 80, true, 175.9, 97.4, 42.3, 21.2},
        };
        auto text = [](QChar glyph, int length) { return QString(length, glyph).toStdString(); };
        std::string remarks;  // rewrapped by the page into lines of 24
        for (int line = 0; line < 80; line += 24)
            remarks += (line ? "\r\n" : "") + text(u'焱', std::min(24, 80 - line));
        store_.Exec("CREATE TEMP TABLE 长文本 AS SELECT * FROM 打印调试 WHERE 开票记录流水号='1'");
        store_.Exec("UPDATE 长文本 SET 开票记录流水号='L1',付款方名称=:A,开票人=:A1,备注=:A2",
                    {{":A", text(u'鑫', 104)}, {":A1", text(u'森', 20)}, {":A2", remarks}});
        store_.Exec("INSERT INTO 打印调试 SELECT * FROM 长文本");
        store_.Exec("DROP TABLE 长文本");
        store_.Exec("INSERT INTO 澜州省税收通用发票明细(开票记录明细流水号,开票记录流水号,项目名称,金额) "
                    "VALUES('L1-1','L1',:A,12.5)",
                    {{":A", text(u'淼', 46)}});

        IssuePage issue = OpenIssuePage(store_, *IssueLayoutFor("0000011"), "L1", IssueTable::PrintTest, login_, "");
        issue.page.margins = {};  // the boxes at their own places on the page
        const std::string pdf = home_.File("long.pdf");
        WriteIssuePdf(issue, pdf);
        const std::vector<Word> words = WordsOf(pdf);
        for (const auto& box : boxes) {
            int printed = 0;
            for (const Word& w : words) {
                if (w.text.isEmpty() || w.text.count(box.glyph) != w.text.size())
                    continue;
                printed += static_cast<int>(w.text.size());
                const bool inside = w.left >= box.left - Slack && w.right <= box.left + box.width + Slack &&
                                    w.top >= box.top - Slack && w.bottom <= box.top + box.height + Slack;
                QVERIFY2(inside, qPrintable(QStringLiteral("%1: a word at %2,%3–%4,%5 mm")
                                                .arg(box.name)
                                                .arg(w.left)
                                                .arg(w.top)
                                                .arg(w.right)
                                                .arg(w.bottom)));
            }
            QVERIFY2(printed > 0, box.name);
            QVERIFY2(box.whole ? printed == box.length : printed < box.length, box.name);
        }
    }

    // Another program on the same folder keeps drawing its own codes into "temp.bmp": the page
    // still carries this invoice's code every time.
    void printedCodeIsThisInvoicesWhileAnotherProgramDraws()
    {
        const std::string fwm =
            store_.Query("SELECT 防伪码 FROM 打印调试 WHERE 开票记录流水号='1'").front().Text("防伪码");
        const QImage own = ToQImage(QrImage(fwm)).convertToFormat(QImage::Format_RGB32);
        std::atomic<bool> stop{false};
        std::thread other([&] {
            while (!stop) {
                try {
                    DrawCode("ANOTHER-PROGRAM-0123456789", home_.Dir());
                } catch (const std::exception&) {
                }
            }
        });
        int wrong = 0;
        int failed = 0;
        for (int i = 0; i < 150; ++i) {
            try {
                const IssuePage issue =
                    OpenIssuePage(store_, *IssueLayoutFor("0000011"), "1", IssueTable::PrintTest, login_, "");
                wrong += issue.pictures.code.convertToFormat(QImage::Format_RGB32) != own;
            } catch (const std::exception&) {
                ++failed;
            }
        }
        stop = true;
        other.join();
        QCOMPARE(failed, 0);
        QCOMPARE(wrong, 0);
    }

    void noPrinterIsReportedAndNothingPrinted()
    {
        if (PrinterInstalled())
            QSKIP("a printer is installed here");
        test::RecordingPrompter prompter;
        const AppConfig config(home_.Dir());
        InvoicePrinterQt printer(store_, config, prompter, login_, [](const std::string&) { return std::string(); });
        QVERIFY(!printer.PrintIssuedInvoice(*FindKind("0000011"), "1"));
        QCOMPARE(prompter.messages, std::vector<std::string>{"error:系统未安装打印机,请先安装打印机！"});
    }
};

QTEST_MAIN(IssueLayoutPdfTest)
#include "IssueLayoutPdfTest.moc"
