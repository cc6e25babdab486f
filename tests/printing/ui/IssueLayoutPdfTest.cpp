// Prints the sample invoices of the print adjustment with each issue layout to PDF and reads the
// words back with pdftotext -bbox: each text must start where the pre-printed paper has its field.
// The positions below are the paper's (box left, top and width in mm inside the layout's margins);
// the texts are those of the shipped sample invoices.
#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "values/InvoiceKind.h"
#include "printing/IssueRecord.h"
#include "printing/PrintSettings.h"
#include "printing/QrCode.h"
#include "printing/PrintLayout.h"
#include "printing/ui/InvoicePrinterQt.h"
#include "printing/ui/IssuePage.h"
#include "printing/ui/QrPicture.h"
#include "printing/ui/QtPrintSettings.h"
#include "upgrader/SchemaUpgrader.h"

#include "TestSupport.h"
#include "UiSupport.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

using namespace kvnt;

namespace {

// pdftotext -bbox gives coordinates in PDF points of 1/72 inch; multiplying by this turns 72 pt
// into 25.4 mm.
constexpr double MmPerPoint = 25.4 / 72.0;
// Stored margins are in screen pixels at 96 per inch, so 45 pixels are 45 × 25.4 / 96 ≈ 11.9 mm.
constexpr double MmPerScreenPixel = 25.4 / 96.0;
// How far in mm a word's top, and its left edge or centre, may lie from the paper's field and
// still count as on it.
constexpr double Tolerance = 1.0;  // mm
constexpr double Slack = 0.3;      // mm a glyph's box may reach past its text box

// One word of the pdftotext output, its bounding box already converted from points to mm.
struct Word {
    QString text;
    double left, top, right, bottom;  // mm from the page's top-left corner
};

// Runs pdftotext on the PDF into a sibling .xml file and collects every word element in document
// order. If the command fails the list is empty, which CheckPlaces reports as no words read.
std::vector<Word> WordsOf(const std::string& pdf)
{
    const std::string xml = pdf + ".xml";
    if (test::RunCommand("pdftotext -bbox '" + pdf + "' '" + xml + "'") != 0)
        return {};
    QFile file(QString::fromStdString(xml));
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());
    // Captures 1 to 4 are xMin, yMin, xMax and yMax, and capture 5 is the word text still
    // XML-escaped, which is why Find escapes & before it compares.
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

// Left boxes are matched on the word's left edge; Centre boxes on the word's midpoint against the
// midpoint of the box.
enum class Anchor { Left, Centre };

// One box of a layout as the paper has it, and the first word it prints for the sample invoice.
struct Placed {
    const char* box;
    const char* text;
    // Millimetres from the top-left corner of the printable area. Only Centre boxes read width, so
    // Left boxes built on the fly may pass 0.
    double left, top, width;
    Anchor anchor = Anchor::Left;
};

// Offset in mm of the printable area from the page corner; Find adds it to every box position
// before comparing.
struct Margins {
    double top, left;  // mm
};

// The word printed for `box` when the printable area starts at `margins`; nothing when no word of
// that text starts there (centred boxes: is centred there).
std::optional<Word> Find(const std::vector<Word>& words, const Placed& box, Margins margins)
{
    // The XML writes & as &amp;, so the expected text is escaped the same way to compare against
    // the raw captures.
    QString text = QString::fromUtf8(box.text).replace("&", "&amp;");
    // Leading blanks (amounts are at least five characters wide) move the word right by half an em each.
    const auto blanks = text.size() - text.trimmed().size();
    text = text.trimmed();
    // Example: " 7.00" has one blank, so the expected left moves by 9 × 25.4 / 72 / 2 ≈ 1.59 mm.
    // At left 150.8 inside 10 mm margins it becomes 10 + 150.8 + 1.59 = 162.39 mm.
    const double left = margins.left + box.left + static_cast<double>(blanks) * 9 * MmPerPoint / 2;
    const double top = margins.top + box.top;
    for (const Word& w : words) {
        // A word broken inside its box starts the text.
        const bool same = w.text.startsWith(text) || (!w.text.isEmpty() && text.startsWith(w.text));
        // The top is checked first, so the same text elsewhere on the page is skipped. In the
        // construction table "782.00" is both JE and KPJE_XX, and only the one on the right line
        // can match.
        if (!same || std::fabs(w.top - top) > Tolerance)
            continue;
        // A Centre box compares the middle of the word with left + width / 2 below, so text of any
        // length centred in the box passes.
        const double at = box.anchor == Anchor::Left ? w.left : (w.left + w.right) / 2;
        const double expected = box.anchor == Anchor::Left ? left : left + box.width / 2;
        if (std::fabs(at - expected) <= Tolerance)
            return w;
    }
    // No word with this text had both its top and its anchor within Tolerance.
    return std::nullopt;
}

// Builds the failure message: box name, expected text and mm position, plus every word that starts
// with the same first two characters, with its left and top to one decimal. A near miss thus shows
// where the text did land.
QString Describe(const Placed& box, Margins margins, const std::vector<Word>& words)
{
    QString near;
    for (const Word& w : words)
        if (w.text.startsWith(QString::fromUtf8(box.text).trimmed().left(2)))
            near += QString(" \"%1\"@(%2,%3)").arg(w.text).arg(w.left, 0, 'f', 1).arg(w.top, 0, 'f', 1);
    return QString("%1 \"%2\" not at (%3, %4) mm; found:%5")
        .arg(box.box, QString::fromUtf8(box.text))
        .arg(margins.left + box.left, 0, 'f', 1)
        .arg(margins.top + box.top, 0, 'f', 1)
        .arg(near.isEmpty() ? " nothing" : near);
}

// Design margins: 10 mm, and 5 mm at the top of the insurance paper.
constexpr Margins Design{10, 10};
constexpr Margins InsuranceDesign{5, 10};

// Also used by storedMarginsShiftThePrint with pixel margins, so these positions stay relative to
// the margins and never to the page corner.
const std::vector<Placed> General = {
    {"FP_DM", "242000010001", 178.6, 7.9, 31.8},
    {"FP_HM", "00467356", 178.6, 12.7, 31.8},
    {"FWM", "00000000000000000000", 27.5, 25.1, 70.9},
    {"GGY", "共建和谐", 166.7, 24.6, 35.7, Anchor::Centre},
    {"CXM", "2010", 37.0, 55.0, 48.9},
    {"FKF_MC", "付款方名称", 37.0, 61.6, 84.7},
    {"FKF_ZJHM", "00000000000000000000", 168.0, 63.0, 47.6},
    {"SKF_MC", "打印调试", 37.0, 74.9, 84.7},
    {"SKF_ZJHM", "420100000000000001", 168.0, 74.9, 47.6},
    {"XMMC", "旅店业-住宿费", 18.5, 97.4, 101.9},
    {"JEXX", "500.00", 133.6, 97.4, 25.1},
    {"BZ", "无88888", 175.9, 97.4, 42.3},
    {"KPJE_DX", "柒佰捌拾贰元整", 53.4, 123.8, 71.4},
    {"KPJE_XX", "782.00", 164.0, 123.8, 29.1},
    {"SWJG_MC", "澜州市地方税务局第一分局", 129.6, 134.1, 82.8},
    {"SWJG_DM", "24201000000", 129.6, 142.6, 82.8},
    {"FPNO_DM", "24200001000100000001", 29.6, 144.2, 48.9},
    {"KPR_MC", "开票人", 29.1, 154.3, 21.4},
    {"KP_RQ", "2009-10-01", 178.6, 154.3, 21.4},
};

// The eachTextLandsOnItsFieldOfThePaper test sets the sample's 收款方标记 to '0' before printing this
// kind.
const std::vector<Placed> Construction = {
    {"FP_DM", "242000020001", 182.8, 7.9, 31.8},
    {"FP_HM", "00467357", 182.8, 12.7, 31.8},
    {"FWM", "00000000000000000000", 27.5, 24.1, 78.6},
    {"GGY", "共建和谐", 177.3, 27.8, 32.0, Anchor::Centre},
    {"CXM", "2010", 35.7, 54.2, 48.9},
    {"FKF_ZJHM", "00000000000000000000", 149.5, 60.9, 33.1},
    {"FKFBJ", "是", 198.4, 60.9, 10.6, Anchor::Centre},
    {"SKF_MC", "打印调试", 35.7, 74.1, 71.4},
    {"SKFBJ", "否", 198.4, 74.1, 10.6, Anchor::Centre},
    {"XMMC", "测试项目", 18.5, 96.6, 50.3},
    {"XMBH", "BH0000000000000", 74.1, 96.6, 39.7},
    {"JSXM", "工程进度款", 117.7, 96.6, 26.5},
    {"JE", "782.00", 150.8, 96.6, 31.8},
    {"WSZH", "WSZ000000000001", 185.2, 96.6, 34.4},
    {"KPJE_DX", "柒佰捌拾贰元整", 55.0, 123.0, 71.4},
    {"KPJE_XX", "782.00", 169.3, 123.0, 29.1},
    {"SWJG_MC", "澜州市地方税务局第一分局", 118.5, 132.3, 82.8},
    {"SWJG_DM", "24201000000", 118.5, 141.3, 82.8},
    {"FPNO_DM", "24200002000100000001", 29.6, 144.2, 48.9},
    {"KPR_MC", "开票人", 31.8, 153.7, 21.4},
    {"KP_RQ", "2009-10-01", 176.7, 153.7, 21.4},
};

const std::vector<Placed> RealEstate = {
    {"FP_DM", "242000030001", 178.6, 7.9, 31.8},
    {"FP_HM", "00467358", 178.6, 12.7, 31.8},
    {"FWM", "00000000000000000000", 27.5, 22.5, 75.7},
    {"GGY", "共建和谐", 166.7, 27.8, 35.7, Anchor::Centre},
    {"CXM", "2010", 38.4, 53.7, 48.9},
    {"FKF_MC", "付款方名称", 38.4, 61.6, 76.7},
    {"FKF_ZJHM", "00000000000000000000", 166.7, 60.9, 46.8},
    {"SKF_ZJHM", "420100000000000001", 166.7, 72.8, 46.8},
    {"XMMC", "测试项目", 15.9, 99.2, 26.5},
    {"XMBH", "BH0000000000000", 48.9, 99.2, 23.8},
    {"BDCLPH", "LH000000000000000", 75.4, 99.2, 19.8},
    {"JZMJ", "1.564", 99.2, 99.2, 19.8},
    {"JE", "782.00", 144.2, 99.2, 23.8},
    {"SKSX", "1.预售定金", 173.3, 99.2, 31.8},
    {"KPJE_DX", "柒佰捌拾贰元整", 55.0, 127.3, 71.4},
    {"KPJE_XX", "782.00", 167.7, 127.3, 29.1},
    {"BZ", "无88888", 177.8, 136.3, 41.0},
    {"SWJG_MC", "澜州市地方税务局第一分局", 97.9, 137.6, 68.8},
    {"SWJG_DM", "24201000000", 97.9, 146.3, 68.8},
    {"FPNO_DM", "24200003000100000001", 27.8, 148.2, 48.9},
    {"KPR_MC", "开票人", 29.6, 153.2, 21.4},
    {"KP_RQ", "2009-10-01", 179.4, 153.2, 21.4},
};

// Checked inside InsuranceDesign, whose top is 5 mm, so FP_DM is expected 5 + 11.1 = 16.1 mm from
// the top of the page.
const std::vector<Placed> Insurance = {
    {"FP_DM", "242000090001", 182.0, 11.1, 31.8},
    {"FP_HM", "00467359", 182.0, 15.9, 31.8},
    {"KP_RQ", "2009-10-01", 31.8, 17.5, 21.4},
    {"FWM", "00000000000000000000", 27.5, 27.3, 75.7},
    {"GGY", "共建和谐", 166.7, 30.4, 35.7, Anchor::Centre},
    {"CXM", "2010", 38.4, 56.4, 48.9},
    {"FKF_MC", "付款方名称", 38.4, 64.3, 76.7},
    {"FKF_ZJHM", "00000000000000000000", 166.7, 63.5, 46.8},
    {"SKF_MC", "打印调试", 38.4, 75.4, 76.7},
    {"XZ", "机动车", 20.1, 100.5, 58.5},
    {"BDPH", "PDZA200942000000000001", 89.2, 100.5, 33.9},
    {"BFJE", "782.00", 136.0, 100.5, 27.3},
    {"SM", "测试说明", 175.7, 100.5, 40.5},
    {"KPJE_DX", "柒佰捌拾贰元整", 74.1, 120.4, 71.4},
    {"BZ", "无88888", 177.8, 135.7, 41.0},
    {"SWJG_DM", "24201000000", 112.2, 145.8, 54.5},
    {"BXYNO", "24200009000100000001", 23.8, 145.5, 48.9},
    {"KPR_MC", "开票人", 38.1, 153.5, 21.4},
    {"FHR", "复核人", 112.2, 153.5, 21.4},
    {"YWY", "业务员", 173.6, 153.5, 21.4},
    {"SKFDZ", "澜州省澜州市测试路1号", 38.6, 160.1, 63.8},
    {"GSWZ", "www.example.com.cn", 109.8, 160.1, 53.2},
    {"KFDH", "95500", 175.7, 160.1, 40.5},
};

// One list box and the line each sample detail row prints in it, in row order.
struct ListColumn {
    const char* box;
    // Millimetres inside the margins, like Placed::left.
    double left;
    // One text per detail row. The list test reads rows 0 to 2, so every column of every data row
    // holds three.
    std::vector<const char*> lines;
};

} // namespace

// Registered so QFETCH can carry a pointer to one of the static box tables and a column list by
// value.
Q_DECLARE_METATYPE(const std::vector<Placed>*)
Q_DECLARE_METATYPE(std::vector<ListColumn>)

class IssueLayoutPdfTest : public QObject {
    Q_OBJECT

private:
    // Shared by all slots: rows added by one test, such as sample L1 or extra detail rows, stay in
    // the database for the tests run after it.
    test::TempHome home_;
    test::FixedClock clock_;
    LocalStore store_;
    LoginContext login_;

    // Reads the PDF's words once and asserts each box in turn. QVERIFY2 returns from this helper
    // at the first miss, so the boxes after it go unchecked in that run.
    static void CheckPlaces(const std::string& pdf, const std::vector<Placed>& boxes, Margins margins)
    {
        const std::vector<Word> words = WordsOf(pdf);
        QVERIFY2(!words.empty(), "pdftotext read no words");
        for (const Placed& box : boxes)
            QVERIFY2(Find(words, box, margins), qPrintable(Describe(box, margins, words)));
    }

    // Opens the print-test sample `lsh` under the kind's issue layout and writes it to
    // sample<lsh>.pdf in the temporary folder. A second call with the same lsh overwrites that
    // file.
    std::string PrintSample(const char* kind, const char* lsh)
    {
        const IssuePage issue =
            OpenIssuePage(store_, *IssueLayoutFor(kind), lsh, IssueTable::PrintTest, login_, std::string());
        const std::string pdf = home_.File(std::string("sample") + lsh + ".pdf");
        WriteIssuePdf(issue, pdf);
        return pdf;
    }

private slots:
    // Builds the database in the temporary folder and opens it. The login's tax office name and
    // code are the texts the tables expect at SWJG_MC and SWJG_DM.
    void initTestCase()
    {
        CreateDatabase(home_.Dir(), AppConfig(home_.Dir()), clock_, [](const std::string&) { return std::string(); });
        store_.Open(home_.File(LocalStore::FileName));
        login_.ProgramDir = home_.Dir();
        login_.SWJG_MC = "澜州市地方税务局第一分局";
        login_.SWJG_DM = "24201000000";
    }

    // Each row pairs a kind code and sample lsh with its box table and top margin. The test passes
    // 10 mm as the left margin for all four.
    void eachTextLandsOnItsFieldOfThePaper_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("lsh");
        QTest::addColumn<const std::vector<Placed>*>("boxes");
        QTest::addColumn<double>("marginTop");
        QTest::newRow("general") << "0000011" << "1" << &General << Design.top;
        QTest::newRow("construction") << "0002011" << "2" << &Construction << Design.top;
        QTest::newRow("real estate") << "0009011" << "3" << &RealEstate << Design.top;
        QTest::newRow("insurance") << "0003011" << "4" << &Insurance << InsuranceDesign.top;
    }

    void eachTextLandsOnItsFieldOfThePaper()
    {
        QFETCH(QString, kind);
        QFETCH(QString, lsh);
        QFETCH(const std::vector<Placed>*, boxes);
        QFETCH(double, marginTop);
        if (kind == "0002011")  // the sample's payee is no subcontractor
            store_.Exec("UPDATE 打印调试 SET 收款方标记='0' WHERE 开票记录流水号='2'");
        CheckPlaces(PrintSample(kind.toUtf8().constData(), lsh.toUtf8().constData()), *boxes, {marginTop, 10});
    }

    void storedMarginsShiftThePrint()
    {
        // A sample stored as an issued invoice, printed with its kind's stored settings: left
        // margin 30 and top margin 45 screen pixels.
        test::StoreGeneralSampleAsIssued(store_, "1", "P1");
        const AppConfig config(home_.Dir());
        // Fields six and eight of this text carry the left margin 30 and the top margin 45 named
        // above.
        config.Write("通用发票打印设置", "9-7-1-2-0-30-0-45-0-0-");
        test::RecordingPrompter prompter;
        InvoicePrinterQt printer(store_, config, prompter, login_, [](const std::string&) { return std::string(); });
        const std::string pdf = home_.File("P1.pdf");
        printer.PrintToPdf("P1", pdf);

        // 45 pixels ≈ 11.91 mm and 30 pixels ≈ 7.94 mm replace the design margins while the box
        // table stays the same, so the whole print must shift by exactly those offsets.
        CheckPlaces(pdf, General, {45 * MmPerScreenPixel, 30 * MmPerScreenPixel});
        // The stored settings must apply without any prompt.
        QVERIFY(prompter.messages.empty());
    }

    // Each row inserts extra detail rows for its sample so every list holds three lines; top is
    // the list boxes' top in mm inside the margins.
    void listsPrintOneLinePerRowAligned_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("lsh");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<double>("top");  // of the list boxes
        QTest::addColumn<std::vector<ListColumn>>("columns");
        QTest::newRow("general")
            << "0000011" << "1"
            << "INSERT INTO 澜州省税收通用发票明细(开票记录明细流水号,开票记录流水号,项目名称,金额) "
               "VALUES('1-3','1','餐饮业-早餐',12.5)"
            << 97.4
            << std::vector<ListColumn>{{"XMMC", 18.5, {"旅店业-住宿费", "旅店业-会议室租用", "餐饮业-早餐"}},
                                       {"JEXX", 133.6, {"500.00", "282.00", "12.50"}}};
        // The amount 7 prints as " 7.00", padded to five characters, so Find expects it half an em
        // right of the column's left.
        QTest::newRow("construction")
            << "0002011" << "2"
            << "INSERT INTO 澜州省建筑安装业发票明细(开票记录明细流水号,开票记录流水号,项目名称,结算项目,完税证号,金额) "
               "VALUES('2-2','2','x','尾款','WSZ2',18),('2-3','2','y','质保金','WSZ3',7)"
            << 96.6
            << std::vector<ListColumn>{{"JSXM", 117.7, {"工程进度款", "尾款", "质保金"}},
                                       {"JE", 150.8, {"782.00", "18.00", " 7.00"}},
                                       {"WSZH", 185.2, {"WSZ000000000001", "WSZ2", "WSZ3"}}};
        QTest::newRow("insurance")
            << "0003011" << "4"
            << "INSERT INTO 澜州省保险业统一网络发票明细(开票记录明细流水号,开票记录流水号,承保险种,保单（批）号,说明,金额) "
               "VALUES('4-2','4','商业险','PD2','续保',10),('4-3','4','车损险','PD3','新保',20)"
            << 100.5
            << std::vector<ListColumn>{{"XZ", 20.1, {"机动车", "商业险", "车损险"}},
                                       {"BDPH", 89.2, {"PDZA200942000000000001", "PD2", "PD3"}},
                                       {"BFJE", 136.0, {"782.00", "10.00", "20.00"}},
                                       {"SM", 175.7, {"测试说明", "续保", "新保"}}};
    }

    // Every list box prints one line per detail row, line i of every box at the same height, each
    // line one text line below the one before.
    void listsPrintOneLinePerRowAligned()
    {
        QFETCH(QString, kind);
        QFETCH(QString, lsh);
        QFETCH(QString, insert);
        QFETCH(double, top);
        QFETCH(std::vector<ListColumn>, columns);
        store_.Exec(insert.toStdString());
        // Only insurance uses the 5 mm top; the other kinds use Design.
        const Margins margins = kind == "0003011" ? InsuranceDesign : Design;
        const std::string pdf = PrintSample(kind.toUtf8().constData(), lsh.toUtf8().constData());
        const std::vector<Word> words = WordsOf(pdf);

        // Row 0 of the first column is found within Tolerance of the given top; width 0 goes
        // unused because the box is Left.
        const Placed first{columns[0].box, columns[0].lines[0], columns[0].left, top, 0};
        const auto at = Find(words, first, margins);
        QVERIFY2(at, qPrintable(Describe(first, margins, words)));
        // Starting 4 mm above the found top makes row 0 expect exactly the top where the first
        // column was found.
        double previous = at->top - 4.0;
        for (std::size_t row = 0; row < 3; ++row) {
            // One 9 pt line with its leading further down: about 4 mm.
            const double height = previous + 4.0 - margins.top;
            std::vector<double> tops;
            for (const ListColumn& column : columns) {
                const Placed line{column.box, column.lines[row], column.left, height, 0};
                const auto found = Find(words, line, margins);
                QVERIFY2(found, qPrintable(Describe(line, margins, words)));
                tops.push_back(found->top);
            }
            const auto [low, high] = std::minmax_element(tops.begin(), tops.end());
            // Every column's word for this row must have its top within 0.2 mm of the others.
            QVERIFY2(*high - *low < 0.2, qPrintable(QString("row %1 is not aligned").arg(row + 1)));
            // The topmost word of the row sets where the next row is looked for.
            previous = *low;
        }
    }

    // Texts longer than their boxes (at the most the page lets a user type) stay inside the
    // box on the pre-printed form: smaller down to 6 pt, then cut, never running onto the
    // neighbouring printed fields. Boxes of the general invoice, from the paper's geometry.
    void longTextsStayInsideTheirBoxes()
    {
        const struct {
            const char* name;
            // Because no other box prints this glyph, every word made of it alone belongs to this
            // box.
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
        // `length` copies of one glyph as a UTF-8 string.
        auto text = [](QChar glyph, int length) { return QString(length, glyph).toStdString(); };
        std::string remarks;  // rewrapped by the page into lines of 24
        // 80 characters become lines of 24, 24, 24 and 8, joined by CRLF.
        for (int line = 0; line < 80; line += 24)
            remarks += (line ? "\r\n" : "") + text(u'焱', std::min(24, 80 - line));
        // Copying sample row 1 through a temporary table gives L1 every other column of the
        // sample; only its key and three texts are then changed.
        store_.Exec("CREATE TEMP TABLE 长文本 AS SELECT * FROM 打印调试 WHERE 开票记录流水号='1'");
        store_.Exec("UPDATE 长文本 SET 开票记录流水号='L1',付款方名称=:A,开票人=:A1,备注=:A2",
                    {{":A", text(u'鑫', 104)}, {":A1", text(u'森', 20)}, {":A2", remarks}});
        store_.Exec("INSERT INTO 打印调试 SELECT * FROM 长文本");
        store_.Exec("DROP TABLE 长文本");
        store_.Exec("INSERT INTO 澜州省税收通用发票明细(开票记录明细流水号,开票记录流水号,项目名称,金额) "
                    "VALUES('L1-1','L1',:A,12.5)",
                    {{":A", text(u'淼', 46)}});

        IssuePage issue = OpenIssuePage(store_, *IssueLayoutFor("0000011"), "L1", IssueTable::PrintTest, login_, "");
        // With zero margins, pdftotext positions equal the layout's own box positions, so the
        // rectangles in `boxes` compare directly.
        issue.page.margins = {};  // the boxes at their own places on the page
        const std::string pdf = home_.File("long.pdf");
        WriteIssuePdf(issue, pdf);
        const std::vector<Word> words = WordsOf(pdf);
        for (const auto& box : boxes) {
            int printed = 0;
            for (const Word& w : words) {
                // Skips empty words and any word that mixes in other characters.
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
            // Whole boxes must print every stored character: 104, 46 and 80, with the line breaks
            // not counted. The drawer's 20 must be cut, losing at least one character, yet still
            // print some.
            QVERIFY2(box.whole ? printed == box.length : printed < box.length, box.name);
        }
    }

    // Another program on the same folder keeps drawing its own codes into "temp.bmp": the page
    // still carries this invoice's code every time.
    void printedCodeIsThisInvoicesWhileAnotherProgramDraws()
    {
        // The sample's stored code, drawn here on its own to have the picture the page must carry.
        const std::string fwm =
            store_.Query("SELECT 防伪码 FROM 打印调试 WHERE 开票记录流水号='1'").front().Text("防伪码");
        const QImage own = ToQImage(QrImage(fwm)).convertToFormat(QImage::Format_RGB32);
        std::atomic<bool> stop{false};
        // Keeps drawing another code into the same folder until stop is set. Its exceptions are
        // swallowed so a clash over the shared file does not end the thread.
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
        // 150 openings race against the drawing thread; every exception and every differing
        // picture is counted, and both totals must stay zero.
        for (int i = 0; i < 150; ++i) {
            try {
                const IssuePage issue =
                    OpenIssuePage(store_, *IssueLayoutFor("0000011"), "1", IssueTable::PrintTest, login_, "");
                wrong += issue.pictures.code.convertToFormat(QImage::Format_RGB32) != own;
            } catch (const std::exception&) {
                ++failed;
            }
        }
        // Set before join, or join would wait on a loop that never ends.
        stop = true;
        other.join();
        QCOMPARE(failed, 0);
        QCOMPARE(wrong, 0);
    }

    void noPrinterIsReportedAndNothingPrinted()
    {
        // The outcome depends on the machine, so the test only runs where no printer is installed.
        if (PrinterInstalled())
            QSKIP("a printer is installed here");
        test::RecordingPrompter prompter;
        const AppConfig config(home_.Dir());
        InvoicePrinterQt printer(store_, config, prompter, login_, [](const std::string&) { return std::string(); });
        // A failed print returns false and leaves exactly this one error message.
        QVERIFY(!printer.PrintIssuedInvoice(*FindKind("0000011"), "1"));
        QCOMPARE(prompter.messages, std::vector<std::string>{"error:系统未安装打印机,请先安装打印机！"});
    }
};

KVNT_WINDOW_TEST_MAIN(IssueLayoutPdfTest)
#include "IssueLayoutPdfTest.moc"
