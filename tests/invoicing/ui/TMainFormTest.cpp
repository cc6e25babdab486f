/*
 * Drives TMainForm, the invoice-issuing window, through its four issuable pages and its empty
 * page. Screen sets up the login, a test database and the session's stock and limits, then builds
 * the form lazily on the first Form() call. The form gets a fake issue port that records each
 * draft and returns a preset outcome, unless a real transaction is plugged in. Tests find widgets
 * by object name and check their text, limits, focus, prompter messages and the pixels of grabbed
 * images. Anything the form reads when it is built, such as login fields, store rows or limit
 * flags, is set before that first call.
 */
#include "invoicing/ui/TMainForm.h"

#include "../InvoicingDatabase.h"
#include "LocalHttpServer.h"
#include "PageTyping.h"
#include "SessionStock.h"
#include "TestSupport.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "invoicing/Catalogue.h"
#include "values/InvoiceKind.h"
#include "printing/InvoicePrinter.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/RememberedNames.h"
#include "invoicing/ui/ChoiceGroup.h"
#include "invoicing/ui/DetailLinesGrid.h"
#include "invoicing/ui/InvoicePage.h"
#include "server/HttpClient.h"
#include "UiSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabBar>
#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>

using namespace kvnt;

namespace {

using Range = test::StockRange;

// One stock range per kind: invoice code, then first and last number. Construction starting at 5
// makes its first shown number 00000005. The two-part insurance range holds a single number, which
// the continue test uses up.
const std::vector<Range> AllKinds = {{kind::General, "144000000001", 1, 10},
                                     {kind::Construction, "244000000001", 5, 6},
                                     {kind::RealEstate, "344000000001", 7, 9},
                                     {kind::InsuranceTwoPart, "444000000001", 1, 1},
                                     {kind::InsuranceOnePart, "544000000001", 20, 30}};

// The hall's stock and limits after login, and a screen over them.
struct Screen {
    // With withLimits false the session is given stock but no limits, which makes the form fall
    // back to the empty page.
    explicit Screen(const std::vector<Range>& stock = AllKinds, bool withLimits = true)
    {
        login.NSR_MC = "澜州示范餐饮有限公司";
        login.NSRSBH = "440100700000001";
        login.SWJG_MC = "澜州市地方税务局";
        login.SWJG_DM = "24401000000";
        login.ServerDate = "2026-12-12";
        test::GiveStock(session, stock, withLimits);
    }

    // Builds the form once and reuses it, so later calls see the same widgets and state. Widgets
    // found earlier stay valid between calls.
    TMainForm& Form()
    {
        if (!form) {
            TMainForm::Ports ports;
            // A set transaction takes over entirely. Otherwise the draft is recorded and
            // nextOutcome returned, with show called only for an Issued result, so refused or
            // invalid outcomes never reach the page.
            ports.issue = [this](const InvoiceDraft& draft, KindLimitState& limits, const ShowIssuedFn& show) {
                if (transaction)
                    return transaction(draft, limits, show);
                drafts.push_back(draft);
                // As the transaction does: shown before it prints.
                if (nextOutcome.result == IssueResult::Issued)
                    show(nextOutcome);
                return nextOutcome;
            };
            // Reads the flag at call time, so a test can change printerInstalled after the form
            // exists.
            ports.printerInstalled = [this] { return printerInstalled; };
            form = std::make_unique<TMainForm>(login, db.store, session, prompter, log, std::move(ports));
        }
        return *form;
    }

    template <typename T = QLineEdit>
    T* Find(const QString& name)
    {
        return test::FindIn<T>(Form(), name);
    }

    test::InvoicingDatabase db;
    ErrorLog log{db.home.Dir(), db.clock};
    LoginContext login;
    InvoiceSession session;
    test::RecordingPrompter prompter;
    bool printerInstalled = true;
    std::vector<InvoiceDraft> drafts;
    IssueOutcome nextOutcome;
    // Same signature as the issue port, so a real IssuingTransaction can be wrapped in a lambda
    // and assigned here.
    decltype(TMainForm::Ports::issue) transaction;  // when set, answers instead of `nextOutcome`
    // Declared last, so it is destroyed first, before the session, log, prompter and database it
    // was built with.
    std::unique_ptr<TMainForm> form;
};

// Notes what the page on screen shows of the invoice when the invoice is printed.
class PageAtPrinting final : public InvoicePrinter {
public:
    // Stands in for the printer and records, at the moment the invoice is printed, what the
    // current page shows.
    explicit PageAtPrinting(Screen& screen) : screen_(screen) {}
    bool PrintIssuedInvoice(const InvoiceKind&, const std::string&) override
    {
        // Reads from whichever page is current, so the issue must be started from the page under
        // test.
        const InvoicePage& page = *screen_.Form().Page(screen_.Form().CurrentPageType());
        labels = page.CodeLabel()->text() + " " + page.NumberLabel()->text();
        codes = page.CodeMemo()->toPlainText();
        // Only checks that some pixmap was set on the picture; its content is not inspected.
        qrDrawn = !page.QrPicture()->pixmap().isNull();
        return true;
    }

    QString labels, codes;
    bool qrDrawn = false;

private:
    Screen& screen_;
};

// Types text as a keyboard with an input method delivers it, one character a key: keyClicks
// takes ASCII only.
void Type(QWidget* widget, const QString& text)
{
    // Each character goes as the text of a Key_unknown click, so non-ASCII text reaches the
    // widget's key handling.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Sends a FocusOut straight to the widget, so the field's on-leave handling runs without moving
// real focus. This also works while the form is not shown.
void Leave(QWidget* widget)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &out);
}

// Object names that differ between pages. An amount or text field is named by its prefix plus a
// line number, e.g. "TYJE" + "2" gives TYJE2.
struct PageCase {
    PageType type;
    const char* amount;    // prefix of the line amounts
    const char* total;
    const char* capitals;
    const char* firstCell; // a text field of the line, prefix
};

// The four issuable pages; the empty page has no lines, so it has no entry here.
const std::vector<PageCase> Pages = {
    {PageType::General, "TYJE", "FWYJEXX", "FWYJEXXDX", "XM"},
    {PageType::Construction, "JE", "JZYJEXX", "JZYJEHJDX", "JSXM"},
    {PageType::RealEstate, "XSJE", "XSJEXX", "XSJEDX", "MJ"},
    {PageType::Insurance, "bfje", "xxje", "bxfhj", "xz"},
};

} // namespace

class TMainFormTest : public QObject {
    Q_OBJECT

private slots:
    // Each page must show its object name, title, payee and tax office. Its number is the 12-digit
    // code followed by the 8-digit first number, e.g. 144000000001 + 00000001, and the two number
    // parts must join into NumberEdit(3).
    void everyIssuablePageIsDrawnWithItsTitleAndFirstNumber()
    {
        Screen s;
        TMainForm& form = s.Form();
        QCOMPARE(form.windowTitle(), QStringLiteral("网络发票开具"));
        QCOMPARE(form.CurrentPageType(), PageType::General);
        QCOMPARE(form.height(), 730);

        const struct {
            PageType type;
            const char* name;
            const char* title;
            const char* no1;
            const char* no2;
            const char* number;
        } cases[] = {
            {PageType::General, "TPTZKP", "澜 州 省 地 方 税 务 局 通 用 网 络 发 票", "FWYNO1", "FWYNO2",
             "14400000000100000001"},
            {PageType::Construction, "TJZYZKP", "建 筑 业 统 一 网 络 发 票", "JZYNO1", "JZYNO2",
             "24400000000100000005"},
            {PageType::RealEstate, "TXSBDCZKP", "销 售 不 动 产 统 一 网 络 发 票", "BDCYNO1", "BDCYNO2",
             "34400000000100000007"},
            {PageType::Insurance, "BXYFPKP", "澜 州 省 保 险 业 统 一 网 络 发 票（两联）", "BxyNO1", "BxyNO2",
             "44400000000100000001"},
        };
        // Insurance comes last, so the height checked after the loop is the one the insurance page
        // sets.
        for (const auto& c : cases) {
            form.ShowPage(c.type);
            InvoicePage* page = form.Page(c.type);
            QVERIFY(form.PageVisible(c.type));
            QCOMPARE(page->objectName(), QString::fromUtf8(c.name));
            QCOMPARE(page->Title(), QString::fromUtf8(c.title));
            QCOMPARE(s.Find(c.no1)->text() + s.Find(c.no2)->text(), QString::fromUtf8(c.number));
            QCOMPARE(page->NumberEdit(3)->text(), QString::fromUtf8(c.number));
            QCOMPARE(page->findChild<QLabel*>(QString::fromUtf8(c.name) + "_PayeeName")->text(),
                     QStringLiteral("澜州示范餐饮有限公司"));
            QCOMPARE(page->findChild<QLabel*>(QString::fromUtf8(c.name) + "_TaxOffice")->text(),
                     QStringLiteral("澜州市地方税务局-24401000000"));
        }
        QCOMPARE(form.height(), 768);  // the insurance page makes room for its extras
        QVERIFY(!form.PageVisible(PageType::Empty));
        QVERIFY(s.prompter.messages.empty());
    }

    // With no limits, the only kind offered is FreightNullPage. Issuing there must only inform the
    // user and must never reach the issue port.
    void aKindWithoutLimitsOrStockShowsTheEmptyPage()
    {
        Screen s(AllKinds, false);
        TMainForm& form = s.Form();
        QCOMPARE(form.CurrentPageType(), PageType::Empty);
        QCOMPARE(form.CurrentKind(), std::string(kind::FreightNullPage));
        QVERIFY(form.PageVisible(PageType::Empty));
        for (PageType type : {PageType::General, PageType::Construction, PageType::RealEstate, PageType::Insurance})
            QVERIFY(!form.PageVisible(type));
        QVERIFY(s.Find<QLabel>("SHOWNULLPAGE_Notice")->text().startsWith(QStringLiteral("对不起，由于您当前")));
        s.Find<QPushButton>("ButtonIssue")->click();
        QCOMPARE(s.prompter.Last(), std::string("info:该功能未开通"));
        QVERIFY(s.drafts.empty());
    }

    // Only the single-part insurance stock is held, so the page opens on that kind and hides the
    // part choice. A kind without stock keeps its page hidden.
    void insuranceHeldOnlySinglePartHidesThePartChoice()
    {
        Screen s({{kind::General, "144000000001", 1, 10}, {kind::InsuranceOnePart, "544000000001", 20, 30}});
        s.Form().ShowPage(PageType::Insurance);
        QCOMPARE(s.Form().CurrentKind(), std::string(kind::InsuranceOnePart));
        QVERIFY(s.Form().Page(PageType::Insurance)->Title().endsWith(QStringLiteral("（单联）")));
        QVERIFY(s.Find<ChoiceGroup>("RadioGroupLianCi")->isHidden());
        QVERIFY(!s.Form().PageVisible(PageType::Construction));
    }

    // Switching to single part must move to the 544000000001 range, whose first number is 20, so
    // the joined number reads 54400000000100000020.
    void choosingSinglePartSwitchesTitleKindAndNumber()
    {
        Screen s;
        s.Form().ShowPage(PageType::Insurance);
        auto* part = s.Find<ChoiceGroup>("RadioGroupLianCi");
        QVERIFY(!part->isHidden());
        part->findChildren<QAbstractButton*>().at(1)->click();  // "单联"
        QCOMPARE(s.Form().CurrentKind(), std::string(kind::InsuranceOnePart));
        QVERIFY(s.Form().Page(PageType::Insurance)->Title().endsWith(QStringLiteral("（单联）")));
        QCOMPARE(s.Find("BxyNO1")->text() + s.Find("BxyNO2")->text(), QStringLiteral("54400000000100000020"));
    }

    void totalsAndCapitalsFollowTheAmountsExactly()
    {
        Screen s;
        for (const PageCase& c : Pages) {
            s.Form().ShowPage(c.type);
            // Goes through Find with the check box's own object name, which also shows that name
            // can be reached from the form.
            s.Find<QCheckBox>(s.Form().Page(c.type)->Lines()->Check(2)->objectName())->setChecked(true);
            s.Find(QString(c.amount) + "1")->setText("0.1");
            s.Find(QString(c.amount) + "2")->setText("0.2");
            QCOMPARE(s.Find(c.total)->text(), QStringLiteral(" 0.30"));
            QCOMPARE(s.Find(c.capitals)->text(), QStringLiteral("零元叁角整"));

            // The filter lets both dots through; the change check refuses the text.
            s.Find(QString(c.amount) + "2")->setText("1..2");
            QCOMPARE(s.prompter.Last(), std::string("warning:您输入的金额不合法！"));
            QCOMPARE(s.Find(QString(c.amount) + "2")->text(), QString());
            QCOMPARE(s.Find(c.total)->text(), QStringLiteral(" 0.10"));

            s.Find(QString(c.amount) + "2")->setText("1234.5");
            // Leaving the field pads the amount to two decimals; typing alone does not.
            Leave(s.Find(QString(c.amount) + "2"));
            QCOMPARE(s.Find(QString(c.amount) + "2")->text(), QStringLiteral("1234.50"));
            QCOMPARE(s.Find(c.capitals)->text(), QStringLiteral("壹仟贰佰叁拾肆元陆角整"));
        }
    }

    // The insurance total counts only the line amounts: bfje1 10 plus ccsje 5 still gives 10.00.
    // The total field stays hidden, while the late fee field keeps the amount check.
    void insuranceTaxAndLateFeeAreCheckedButNotAdded()
    {
        Screen s;
        s.Form().ShowPage(PageType::Insurance);
        s.Find("bfje1")->setText("10");
        s.Find("ccsje")->setText("5");
        QCOMPARE(s.Find("xxje")->text(), QStringLiteral("10.00"));
        QVERIFY(!s.Find("xxje")->isVisibleTo(&s.Form()));
        s.Find("znj")->setText("1..");
        QCOMPARE(s.prompter.Last(), std::string("warning:您输入的金额不合法！"));
        QCOMPARE(s.Find("znj")->text(), QString());
    }

    // One row per field, giving its object name and the maxLength it must have.
    void fieldsKeepTheirLimits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("maxLength");
        const std::vector<std::pair<const char*, int>> limits = {
            {"FWYNO1", 12}, {"FWYNO2", 8},      {"VildateEdit", 18}, {"XM1", 46},     {"TYJE4", 14},
            {"XMMM1", 14},  {"GCXMMC", 112},    {"GCXMBH", 20},      {"Edit2", 18},   {"JSXM1", 14},
            {"JE2", 14},    {"WSZH3", 18},      {"BDCYNO1", 12},     {"BDCMC", 56},   {"BDCBH", 20},
            {"XSLPH", 40},  {"Edit12", 18},     {"MJ1", 10},         {"DJ4", 10},     {"XSJE1", 14},
            {"BxyNO2", 8},  {"Edit11", 18},     {"xz1", 40},         {"bdph3", 30},   {"sm2", 50},
            {"bfje1", 14},  {"ccsje", 13},      {"znj", 13},
        };
        for (const auto& [name, max] : limits)
            QTest::newRow(name) << QString::fromUtf8(name) << max;
    }

    // Builds a fresh Screen per row, so each field is checked on a newly built form.
    void fieldsKeepTheirLimits()
    {
        QFETCH(QString, name);
        QFETCH(int, maxLength);
        Screen s;
        QCOMPARE(s.Find(name)->maxLength(), maxLength);
    }

    // Editable lists are checked through their own line edit. Memos must cut text set
    // programmatically: max + 5 characters must come back as exactly max.
    void listsAndMemosKeepTheirLimits()
    {
        Screen s;
        const std::vector<std::pair<const char*, int>> lists = {
            {"ComboBox1", 20}, {"ComboBox2", 104}, {"ComboBox3", 100}, {"ComboBox4", 104}, {"ComboBox5", 104},
            {"ComboBox6", 20}, {"fhr", 20},        {"ywy", 20},        {"skfdz", 50},      {"gswz", 30},
            {"kfdh", 30}};
        for (const auto& [name, max] : lists)
            QCOMPARE(s.Find<QComboBox>(name)->lineEdit()->maxLength(), max);
        const std::vector<std::pair<const char*, int>> memos = {{"TYBZ1", 80}, {"BZ", 60}, {"Memo3", 60}};
        for (const auto& [name, max] : memos) {
            auto* memo = s.Find<QPlainTextEdit>(name);
            memo->setPlainText(QString(max + 5, QChar(u'票')));
            QCOMPARE(memo->toPlainText().size(), max);
        }
    }

    // The form is shown so typed keys reach the fields. keyClicks sends ASCII, so only the filters
    // for digits, spaces, dots and the characters & < > are exercised here.
    void keyFiltersDropWhatTheFieldRefuses()
    {
        Screen s;
        s.Form().show();
        const struct {
            const char* name;
            const char* typed;
            const char* kept;
        } cases[] = {
            {"FWYNO1", "12a3 4", "123 4"},
            {"TYJE1", "1a.5-", "1.5"},
            {"XM1", "a&<b>c", "abc"},
            {"VildateEdit", "a&<b>", "a&<b>"},  // the payer id has no filter
        };
        for (const auto& c : cases) {
            QLineEdit* edit = s.Find(c.name);
            edit->clear();
            edit->setFocus();
            QTest::keyClicks(edit, c.typed);
            QCOMPARE(edit->text(), QString::fromUtf8(c.kept));
        }
        // The remarks memo drops '<' and the Return key, so the text stays on one line without the
        // bracket.
        s.Form().ShowPage(PageType::RealEstate);
        auto* remarks = s.Find<QPlainTextEdit>("BZ");
        remarks->setFocus();
        QTest::keyClicks(remarks, "a<b");
        QTest::keyClick(remarks, Qt::Key_Return);
        QTest::keyClicks(remarks, "c");
        QCOMPARE(remarks->toPlainText(), QStringLiteral("abc"));
    }

    // 12.5 × 3000 = 37500, shown with two decimals both in the line amount and in the total.
    // Leaving the area field pads it to six decimals.
    void realEstateLineAmountIsAreaTimesPrice()
    {
        Screen s;
        s.Form().ShowPage(PageType::RealEstate);
        s.Find("MJ1")->setText("12.5");
        s.Find("DJ1")->setText("3000");
        QCOMPARE(s.Find("XSJE1")->text(), QStringLiteral("37500.00"));
        QCOMPARE(s.Find("XSJEXX")->text(), QStringLiteral("37500.00"));
        Leave(s.Find("MJ1"));
        QCOMPARE(s.Find("MJ1")->text(), QStringLiteral("12.500000"));

        // Each factor has its own warning, and a refused price is cleared.
        s.Find("DJ1")->setText("3..");
        QCOMPARE(s.prompter.Last(), std::string("warning:您输入的单价不合法！"));
        QCOMPARE(s.Find("DJ1")->text(), QString());
        s.Find("MJ1")->setText("1..");
        QCOMPARE(s.prompter.Last(), std::string("warning:您输入的面积不合法！"));
    }

    // The payment nature is only picked from the ListKXXZ panel opened by double-click. The
    // itemClicked signal is emitted directly, as a click would.
    void paymentNatureIsPickedFromThePanel()
    {
        Screen s;
        s.Form().ShowPage(PageType::RealEstate);
        QLineEdit* nature = s.Find("SKSX1");
        QVERIFY(nature->isReadOnly());
        QTest::mouseDClick(nature, Qt::LeftButton);
        auto* list = s.Find<QListWidget>("ListKXXZ");
        QVERIFY(list->isVisibleTo(&s.Form()));
        list->itemClicked(list->item(2));
        QCOMPARE(nature->text(), QStringLiteral("3.售房款"));
        QVERIFY(nature->isReadOnly());
        QTest::mouseDClick(nature, Qt::LeftButton);
        // Only the fourth entry ("other, please specify") makes the field editable; picking an
        // entry hides the panel.
        list->itemClicked(list->item(3));
        QCOMPARE(nature->text(), QStringLiteral("4.其它（请注明）"));
        QVERIFY(!nature->isReadOnly());
        QVERIFY(!list->isVisibleTo(&s.Form()));
    }

    void lineCheckBoxesLockAndUnlockTheirLines()
    {
        Screen s;
        for (const PageCase& c : Pages) {
            s.Form().ShowPage(c.type);
            InvoicePage* page = s.Form().Page(c.type);
            auto locked = [](QLineEdit* e) { return e->isReadOnly() || !e->isEnabled(); };
            QLineEdit* text2 = s.Find(QString(c.firstCell) + "2");
            QLineEdit* amount2 = s.Find(QString(c.amount) + "2");
            QVERIFY(!locked(s.Find(QString(c.firstCell) + "1")));
            QVERIFY(locked(text2));
            QVERIFY(locked(amount2));

            page->Lines()->Check(2)->setChecked(true);
            QVERIFY(!locked(text2));
            amount2->setText("7");
            QCOMPARE(s.Find(c.total)->text(), QStringLiteral(" 7.00"));

            // Unchecking clears the line's amount. The total then reads 0.00 without the leading
            // space that " 7.00" had.
            page->Lines()->Check(2)->setChecked(false);
            QVERIFY(locked(text2));
            QCOMPARE(amount2->text(), QString());
            QCOMPARE(s.Find(c.total)->text(), QStringLiteral("0.00"));
        }
    }

    // The form must be exposed, because the check on leaving keeps real focus in the field. The
    // first part needs 12 digits, so 11 are refused; the second needs 8, so 7 are refused.
    void leavingAShortNumberPartKeepsTheFocusThere()
    {
        Screen s;
        s.Form().show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.Form()));
        for (PageType type : {PageType::General, PageType::Insurance}) {
            s.Form().ShowPage(type);
            InvoicePage* page = s.Form().Page(type);
            page->NumberEdit(1)->setText("14400000000");
            Leave(page->NumberEdit(1));
            QCOMPARE(s.prompter.Last(), std::string("warning:NO.码一必须为十二位"));
            page->NumberEdit(2)->setText("1234567");
            Leave(page->NumberEdit(2));
            QCOMPARE(s.prompter.Last(), std::string("warning:NO.码二必须为八位"));
            page->NumberEdit(1)->setText("144000000002");
            page->NumberEdit(2)->setText("00000003");
            Leave(page->NumberEdit(2));
            QCOMPARE(page->NumberEdit(3)->text(), QStringLiteral("14400000000200000003"));
        }
    }

    // Fills the same fields on each page and clears them. What is reset depends on the page: the
    // general page keeps its typed NO and its advert memo. Construction goes back to its stock's
    // first number and its ZBR choice to the first option. Insurance also empties its advert memo
    // and late fee.
    void clearEmptiesThePageAndResetsTheNumberPerKind()
    {
        Screen s;
        TMainForm& form = s.Form();
        auto fill = [&](PageType type) {
            form.ShowPage(type);
            InvoicePage* page = form.Page(type);
            page->PayerName()->setEditText("付款单位");
            page->PayerId()->setText("110");
            page->Lines()->Check(2)->setChecked(true);
            page->Lines()->Cell(2, LineRole::Amount)->setText("5");
            page->CodeMemo()->setPlainText("FWM");
            page->AdvertMemo()->setPlainText("广告");
            page->NumberEdit(1)->setText("999999999999");
            page->NumberEdit(2)->setText("99999999");
            return page;
        };
        auto common = [&](InvoicePage* page) {
            QCOMPARE(page->PayerName()->currentText(), QString());
            QCOMPARE(page->PayerId()->text(), QString());
            QCOMPARE(page->CodeMemo()->toPlainText(), QString());
            QCOMPARE(page->Total()->text(), QString());
            QCOMPARE(page->Capitals()->text(), QString());
            QVERIFY(page->Lines()->IsChecked(1));
            QVERIFY(!page->Lines()->IsChecked(2));
            QCOMPARE(page->Lines()->Cell(2, LineRole::Amount)->text(), QString());
            QCOMPARE(page->CodeLabel()->text(), QStringLiteral("发票代码"));
        };

        InvoicePage* general = fill(PageType::General);
        s.Find<QPlainTextEdit>("TYBZ1")->setPlainText("备注");
        form.ClearInput();
        common(general);
        QCOMPARE(s.Find<QPlainTextEdit>("TYBZ1")->toPlainText(), QString());
        QCOMPARE(general->NumberEdit(1)->text() + general->NumberEdit(2)->text(),
                 QStringLiteral("99999999999999999999"));  // the general page keeps its NO.
        QCOMPARE(general->AdvertMemo()->toPlainText(), QStringLiteral("广告"));

        InvoicePage* construction = fill(PageType::Construction);
        s.Find("GCXMMC")->setText("工程");
        s.Find<ChoiceGroup>("RadioGroupZBR")->SetIndex(1);
        form.ClearInput();
        common(construction);
        QCOMPARE(s.Find("GCXMMC")->text(), QString());
        QCOMPARE(s.Find<ChoiceGroup>("RadioGroupZBR")->Text(), QStringLiteral("否"));
        QCOMPARE(construction->NumberEdit(3)->text(), QStringLiteral("24400000000100000005"));

        InvoicePage* insurance = fill(PageType::Insurance);
        s.Find("znj")->setText("3");
        form.ClearInput();
        common(insurance);
        QCOMPARE(s.Find("znj")->text(), QString());
        QCOMPARE(insurance->AdvertMemo()->toPlainText(), QString());
    }

    // The transaction against a bureau that fills in the packet sent: by the time the invoice goes
    // to the printer, the page shows its codes and its 2-D code.
    void theIssuedInvoiceIsOnThePageWhenItIsPrinted()
    {
        // A local HTTP server answers each post with an issued reply built from the request body.
        // The real IssuingTransaction can then run end to end through the client and reach
        // PageAtPrinting.
        test::LocalHttpServer bureau;
        bureau.server.Post("/kvnt/KVNTConsole", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(test::IssuedReply(req.body), "text/xml");
        });
        bureau.Start();
        Screen s;
        s.login.ServerUrl = bureau.Url("/kvnt/KVNTConsole");
        s.login.NSRLSH = "440100000000001";
        s.login.FYHH = "00000001";
        s.login.SaveUserType = "2";
        s.login.Password = "123456";
        PageAtPrinting printer(s);
        AppConfig config(s.db.home.Dir());
        HttpClient client(ClientRole::Shared);
        CaFunctions ca(s.login, s.prompter, config, s.db.clock);
        NoKeyRecorder keys;
        s.transaction = [&](const InvoiceDraft& draft, KindLimitState& limits, const ShowIssuedFn& show) {
            return IssuingTransaction({s.login, config, s.db.store, s.session, s.prompter, s.db.clock, s.log, client,
                                       ca, printer, keys})
                .Issue(draft, limits, show);
        };
        s.Form().ShowPage(PageType::Construction);
        test::TypeInvoice(s.Form(), kind::Construction, "12.50");
        s.Find<QPushButton>("ButtonIssue")->click();

        QCOMPARE(printer.labels, QStringLiteral("发票代码120260001101 发票号码00000009"));
        QVERIFY2(printer.codes.contains("12345678901234567890") && printer.codes.contains("20261212000000000009"),
                 qPrintable(printer.codes));
        QVERIFY(printer.qrDrawn);
        // rfind with position 0 matches only at the start, so this checks that the last prompter
        // line begins with the success text.
        QVERIFY(s.prompter.Last().rfind("line:★开票成功！  --", 0) == 0);
    }

    // A refused outcome that was sent disables issuing on the general page. Continuing re-enables
    // it and moves to the next number, 00000002 after 00000001.
    void continueShowsTheNextNumberAndAllowsIssuingAgain()
    {
        Screen s;
        TMainForm& form = s.Form();
        s.nextOutcome.result = IssueResult::Refused;
        s.nextOutcome.sent = true;
        s.Find<QPushButton>("ButtonIssue")->click();
        QVERIFY(!s.Find<QPushButton>("ButtonIssue")->isEnabled());
        QVERIFY(!form.IssueAllowed(PageType::General));

        form.ContinueIssuing();
        QVERIFY(s.Find<QPushButton>("ButtonIssue")->isEnabled());
        QVERIFY(form.IssueAllowed(PageType::General));
        QCOMPARE(s.Find("FWYNO3")->text(), QStringLiteral("14400000000100000002"));

        // The two-part insurance stock held one number, now issued: continuing moves to the
        // single part.
        form.ShowPage(PageType::Insurance);
        // Uses up the only two-part insurance number, so continuing has no two-part stock left and
        // must switch kinds.
        s.session.ConsumeNumber(kind::InsuranceTwoPart, "444000000001", "00000001");
        form.Page(PageType::Insurance)->AdvertMemo()->setPlainText("广告");
        form.ContinueIssuing();
        QCOMPARE(form.CurrentKind(), std::string(kind::InsuranceOnePart));
        QVERIFY(form.Page(PageType::Insurance)->Title().endsWith(QStringLiteral("（单联）")));
        QCOMPARE(s.Find("BxyNO")->text(), QStringLiteral("54400000000100000020"));
        // Switching kinds on continue keeps the advert memo.
        QCOMPARE(form.Page(PageType::Insurance)->AdvertMemo()->toPlainText(), QStringLiteral("广告"));
    }

    void theDraftCarriesWhatThePageShows()
    {
        Screen s;
        s.db.store.Exec("UPDATE 行业代码表 SET 选用标记='1' WHERE 行业代码='7'");
        s.db.store.Exec("UPDATE 行业明细表 SET 有效标记='1' WHERE 行业标记='7'");
        TMainForm& form = s.Form();
        form.ShowPage(PageType::General);
        auto* industry = s.Find<QComboBox>("DBLookupComboBox2");
        QVERIFY(industry->count() > 0);
        industry->setCurrentIndex(industry->findData("7"));
        industry->activated(industry->currentIndex());
        auto* detail = s.Find<QComboBox>("DBLookupComboBox1");
        const int eating = detail->findText(QStringLiteral("饮食业"));
        QVERIFY(eating >= 0);
        detail->setCurrentIndex(eating);
        detail->activated(eating);
        QCOMPARE(s.Find("XMMM1")->text(), QStringLiteral("饮食业"));
        form.Page(PageType::General)->Lines()->Check(3)->setChecked(true);
        QCOMPARE(s.Find("XMMM3")->text(), QStringLiteral("饮食业"));

        s.Find<QComboBox>("ComboBox2")->setEditText("付款单位");
        s.Find("VildateEdit")->setText("110101");
        s.Find("XM1")->setText("餐费");
        s.Find("TYJE1")->setText("12.5");
        s.Find<QComboBox>("ComboBox1")->setEditText("张三");
        // An Invalid outcome naming PayerId must put focus on the payer id field. The window is
        // activated first so focusWidget reports it, and QTRY allows for focus arriving through
        // posted events.
        s.nextOutcome.result = IssueResult::Invalid;
        s.nextOutcome.focus = DraftField::PayerId;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        s.Find<QPushButton>("ButtonIssue")->click();
        QTRY_COMPARE(QApplication::focusWidget(), s.Find("VildateEdit"));

        QCOMPARE(s.drafts.size(), std::size_t(1));
        const InvoiceDraft& d = s.drafts.front();
        QCOMPARE(d.FPZL_DM, std::string(kind::General));
        QCOMPARE(d.YS_FP_DM + d.YS_FP_HM, std::string("14400000000100000001"));
        QCOMPARE(d.FKF_MC, std::string("付款单位"));
        QCOMPARE(d.FKF_ZJHM, std::string("110101"));
        QCOMPARE(d.KPR, std::string("张三"));
        QCOMPARE(d.HY_DM, std::string("7"));
        QCOMPARE(d.HYMX_MC, std::string("饮食业"));
        QVERIFY(!d.HYMX_DM.empty());
        // The draft carries all four lines with their check states. Amounts are taken as typed
        // ("12.5"), not padded.
        QCOMPARE(d.lines.size(), std::size_t(4));
        QVERIFY(d.lines[0].checked && d.lines[2].checked && !d.lines[1].checked);
        QCOMPARE(d.lines[0].XM, std::string("餐费"));
        QCOMPARE(d.lines[0].amount, std::string("12.5"));
        // Nothing was sent: the button stays usable, the page no longer counts as issue-allowed.
        QVERIFY(s.Find<QPushButton>("ButtonIssue")->isEnabled());
        QVERIFY(!form.IssueAllowed(PageType::General));
    }

    // Enables industries 6 and 7, picks 7 and a detail, then visits another page. The same choice
    // and detail key must still be selected and end up in the draft.
    void industryChoiceOutlivesAVisitToAnotherPage()
    {
        Screen s;
        s.db.store.Exec("UPDATE 行业代码表 SET 选用标记='1' WHERE 行业代码 IN ('6','7')");
        s.db.store.Exec("UPDATE 行业明细表 SET 有效标记='1' WHERE 行业标记 IN ('6','7')");
        TMainForm& form = s.Form();
        auto* industry = s.Find<QComboBox>("DBLookupComboBox2");
        auto* detail = s.Find<QComboBox>("DBLookupComboBox1");
        industry->setCurrentIndex(industry->findData("7"));
        industry->activated(industry->currentIndex());
        const int eating = detail->findText(QStringLiteral("饮食业"));
        QVERIFY(eating >= 0);
        detail->setCurrentIndex(eating);
        detail->activated(eating);
        const QString detailKey = detail->currentData().toString();

        form.ShowPage(PageType::Construction);
        form.ShowPage(PageType::General);
        QCOMPARE(industry->currentData().toString(), QStringLiteral("7"));
        QCOMPARE(detail->currentText(), QStringLiteral("饮食业"));
        QCOMPARE(detail->currentData().toString(), detailKey);
        const InvoiceDraft draft = form.Draft();
        QCOMPARE(draft.HY_DM, std::string("7"));
        QCOMPARE(draft.HYMX_MC, std::string("饮食业"));

        // An industry the store no longer offers is not kept.
        s.db.store.Exec("UPDATE 行业代码表 SET 选用标记='0' WHERE 行业代码='7'");
        form.ShowPage(PageType::Construction);
        form.ShowPage(PageType::General);
        QCOMPARE(industry->currentIndex(), -1);
        QCOMPARE(detail->count(), 0);
        QVERIFY(s.prompter.messages.empty());
    }

    // The limits row is marked not granted before the form is built. The page then shows the hint,
    // and issuing repeats the hint as a warning without making a draft.
    void aKindNotGrantedCannotIssue()
    {
        Screen s;
        s.session.ClientDSNSRXKJE.SetText(0, "SQFP_BJ", "0");
        s.Form().ShowPage(PageType::General);
        const QString text = QStringLiteral("你的用户还没有开通开票功能，请在【系统维护】下的【用户管理】模块开通！");
        QCOMPARE(s.Find<QLabel>("TPTZKP_Hint")->text(), text);
        s.Find<QPushButton>("ButtonIssue")->click();
        QCOMPARE(s.prompter.Last(), "warning:" + text.toStdString());
        QVERIFY(s.drafts.empty());
    }

    // Ten drawers are stored before the form exists, so the list loads all ten. Adding a new name
    // on leave drops the oldest, 开票人1, and keeps the count at ten, both in the list and in the
    // store.
    void drawersArePersistedAndTheOldestDropped()
    {
        Screen s;
        RememberedNames names(s.db.store);
        for (int i = 1; i <= 10; ++i)
            names.RememberDrawer("开票人" + std::to_string(i));
        s.Form().show();
        auto* drawer = s.Find<QComboBox>("ComboBox1");
        QCOMPARE(drawer->count(), 10);
        drawer->setEditText(QStringLiteral("新开票人"));
        Leave(drawer);
        QCOMPARE(drawer->count(), 10);
        QCOMPARE(drawer->itemText(0), QStringLiteral("开票人2"));
        QCOMPARE(drawer->itemText(9), QStringLiteral("新开票人"));
        QCOMPARE(names.Drawers().front(), std::string("开票人2"));

        // The forget actions sit on the list itself: one removes the current name and the other
        // removes them all, in the store too.
        drawer->findChild<QAction*>("ActionForgetDrawer")->trigger();
        QCOMPARE(drawer->findText(QStringLiteral("新开票人")), -1);
        QCOMPARE(names.Drawers().size(), std::size_t(9));
        drawer->findChild<QAction*>("ActionForgetAllDrawers")->trigger();
        QCOMPARE(drawer->count(), 0);
        QVERIFY(names.Drawers().empty());
    }

    // Leaving the insurance payer list stores the typed name. The list then holds it at index 0.
    void payersAndInsuranceExtrasAreRemembered()
    {
        Screen s;
        s.Form().ShowPage(PageType::Insurance);
        auto* payer = s.Find<QComboBox>("ComboBox5");
        payer->setEditText(QStringLiteral("付款单位甲"));
        Leave(payer);
        QCOMPARE(payer->findText(QStringLiteral("付款单位甲")), 0);

        // With fifty names kept, leaving with a known one still drops the oldest.
        RememberedNames names(s.db.store);
        // Together with 付款单位甲 this stores MaxPayers names. Leaving with the known 付款单位9 must still
        // drop 付款单位甲, leaving MaxPayers − 1 with 付款单位2 first.
        for (int i = 2; i <= RememberedNames::MaxPayers; ++i)
            names.RememberPayer("付款单位" + std::to_string(i));
        s.Form().ShowPage(PageType::Insurance);
        payer->setEditText(QStringLiteral("付款单位9"));
        Leave(payer);
        QCOMPARE(payer->count(), RememberedNames::MaxPayers - 1);
        QCOMPARE(payer->itemText(0), QStringLiteral("付款单位2"));
        QCOMPARE(names.Payers().size(), std::size_t(RememberedNames::MaxPayers - 1));

        // The address extra keeps only the last value left, so two leaves end with a single entry.
        auto* address = s.Find<QComboBox>("skfdz");
        address->setEditText(QStringLiteral("澜州路1号"));
        Leave(address);
        address->setEditText(QStringLiteral("澜州路2号"));
        Leave(address);
        QCOMPARE(names.Extras("D"), std::vector<std::string>{"澜州路2号"});

        // Showing the page again preselects the first remembered entry.
        s.Form().ShowPage(PageType::General);
        s.Form().ShowPage(PageType::Insurance);
        QCOMPARE(address->currentText(), QStringLiteral("澜州路2号"));
    }

    // Typing part of a customer's name or code offers it; choosing it fills the payer id. Typing
    // in a line's item offers the items of the page's kind; choosing one fills the amount and
    // chooses its industry, whose name the line then shows.
    void catalogueEntriesAreOfferedWhileTyping()
    {
        // Two customers and two items, one item per kind. The construction item must not be
        // offered on the general page. The store enables industry 7 detail 48 so the chosen item's
        // industry can be shown.
        Screen s;
        Catalogue customers(s.db.store, CatalogueKind::Customers);
        customers.Save({{"客户代码", "C001"}, {"付款方名称", "澜州市安居物业有限公司"},
                        {"付款方证件号码", "91420100MA4K000001"}});
        customers.Save({{"客户代码", "C002"}, {"付款方名称", "澜州市付款单位"}, {"付款方证件号码", "420100199001011234"}});
        Catalogue items(s.db.store, CatalogueKind::Items);
        items.Save({{"项目代码", "M01"}, {"发票种类代码", "0000011"}, {"行业代码", "7"}, {"细化行业代码", "48"},
                    {"项目名称", "包间餐费"}, {"默认金额", "180.00"}});
        items.Save({{"项目代码", "J01"}, {"发票种类代码", "0002011"}, {"项目名称", "进度款"}, {"默认金额", "5000.00"}});
        // The taxpayer's downloaded limits name 饮食业 among his industries.
        s.db.store.Exec("UPDATE 行业明细表 SET 有效标记='1' WHERE 行业标记='7' AND 行业代码='48'");
        TMainForm& form = s.Form();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QLineEdit* payer = s.Find<QComboBox>("ComboBox2")->lineEdit();
        payer->setFocus();
        // Matches inside the name, not only at its start. Down then Return picks the single offer,
        // which also fills the payer id from the catalogue.
        Type(payer, QStringLiteral("安居"));
        QCompleter* offered = payer->completer();
        QTRY_VERIFY(offered->popup()->isVisible());
        QCOMPARE(offered->completionCount(), 1);
        QTest::keyClick(offered->popup(), Qt::Key_Down);
        QTest::keyClick(offered->popup(), Qt::Key_Return);
        QCOMPARE(payer->text(), QStringLiteral("澜州市安居物业有限公司"));
        QCOMPARE(s.Find("VildateEdit")->text(), QStringLiteral("91420100MA4K000001"));

        QLineEdit* item = s.Find("XM1");
        item->setFocus();
        QTest::keyClicks(item, QStringLiteral("M0"));  // by its code
        QTRY_VERIFY(item->completer()->popup()->isVisible());
        // Typed by item code, and only the general kind's item is offered. Choosing it fills the
        // line amount and both industry lookups, and the total follows with 180.00.
        QCOMPARE(item->completer()->completionCount(), 1);  // not the construction item
        QTest::keyClick(item->completer()->popup(), Qt::Key_Down);
        QTest::keyClick(item->completer()->popup(), Qt::Key_Return);
        QCOMPARE(item->text(), QStringLiteral("包间餐费"));
        QCOMPARE(s.Find("TYJE1")->text(), QStringLiteral("180.00"));
        QCOMPARE(s.Find<QComboBox>("DBLookupComboBox2")->currentText(), QStringLiteral("服务业"));
        QCOMPARE(s.Find<QComboBox>("DBLookupComboBox1")->currentText(), QStringLiteral("饮食业"));
        QCOMPARE(s.Find("XMMM1")->text(), QStringLiteral("饮食业"));
        QCOMPARE(s.Find("FWYJEXX")->text(), QStringLiteral("180.00"));

        const InvoiceDraft draft = form.Draft();
        QCOMPARE(draft.FKF_ZJHM, std::string("91420100MA4K000001"));
        QCOMPARE(draft.HYMX_DM, std::string("48"));
        QCOMPARE(draft.lines.at(0).amount, std::string("180.00"));
    }

    // A user without a catalogue keeps the payer list's own completion of remembered names, and
    // the lines complete nothing.
    void withoutCatalogueNothingIsOffered()
    {
        // Only a remembered payer, no catalogue: the payer edit keeps the list's own completer,
        // and no line cell has one.
        Screen s;
        RememberedNames(s.db.store).RememberPayer("澜州市付款单位");
        TMainForm& form = s.Form();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (const PageCase& c : Pages) {
            form.ShowPage(c.type);
            InvoicePage& page = *form.Page(c.type);
            QCOMPARE(page.PayerName()->lineEdit()->completer(), page.PayerName()->completer());
            for (int line = 1; line <= page.Lines()->LineCount(); ++line)
                for (QLineEdit* cell : page.Lines()->CellsOf(line))
                    QVERIFY(!cell->completer());
        }
        form.ShowPage(PageType::General);
        QLineEdit* payer = s.Find<QComboBox>("ComboBox2")->lineEdit();
        payer->setFocus();
        Type(payer, QStringLiteral("澜州"));
        QCOMPARE(payer->text(), QStringLiteral("澜州市付款单位"));  // inline, as before
        QVERIFY(s.Find("VildateEdit")->text().isEmpty());
    }

    // Every page, as an issue leaves it, shows its fields whole, none covering another, and draws
    // what it holds: the amount typed, the capitals, the whole anti-counterfeit code and the 2-D
    // code. With KVNT_SCREENSHOT_DIR set, keeps the pages as PNG files to look at.
    void everyPageRenders()
    {
        // Issues on each page with a 216-character code, six runs of 36 digits, and a fixed CXM.
        // It then checks the grabbed image for drawn text in the amount, capitals, code memo and
        // 2-D code areas. The code memo must also show the whole code without scrolling.
        Screen s;
        TMainForm& form = s.Form();
        form.show();
        const QString dir = qEnvironmentVariable("KVNT_SCREENSHOT_DIR");
        std::string code;  // the longest code: six lines of 36 characters
        for (char digit = '1'; digit <= '6'; ++digit)
            code += std::string(36, digit);
        for (const PageCase& c : Pages) {
            form.ShowPage(c.type);
            InvoicePage& page = *form.Page(c.type);
            QLineEdit* amount = s.Find(QString(c.amount) + "1");
            amount->setText("1280");
            s.nextOutcome.result = IssueResult::Issued;
            s.nextOutcome.sent = true;
            s.nextOutcome.issued.FWM = code;
            s.nextOutcome.issued.CXM = "20100101260495640542";
            form.Issue();
            // Layouts settle through posted events, so they are processed before grabbing.
            QApplication::processEvents();  // layouts settle on posted events
            const QImage image = form.grab().toImage();
            if (!dir.isEmpty())
                QVERIFY(image.save(QDir(dir).filePath(page.objectName() + ".png")));

            ExpectFieldsWholeAndApart(form, page);
            // A failed check inside the helper returns only from the helper, so the test stops
            // here itself.
            if (QTest::currentTestFailed())
                return;
            const QString name = page.objectName() + ": ";
            QVERIFY2(HasText(image, Area(form, *amount)), qPrintable(name + "the amount typed is not drawn"));
            QVERIFY2(HasText(image, Area(form, *s.Find(c.capitals))), qPrintable(name + "no capitals drawn"));
            QPlainTextEdit* memo = page.CodeMemo();
            QVERIFY(memo->toPlainText().contains(QString(36, '6')) && memo->toPlainText().contains("20100101260495640542"));
            QVERIFY2(memo->verticalScrollBar()->maximum() == 0 && memo->horizontalScrollBar()->maximum() == 0,
                     qPrintable(name + "the code does not show whole"));
            QVERIFY2(HasText(image, Area(form, *memo)), qPrintable(name + "no code drawn"));
            QVERIFY2(HasText(image, Area(form, *page.QrPicture())), qPrintable(name + "no 2-D code drawn"));
        }
        // The empty page is drawn on its own Screen with no limits, and only its notice is
        // checked.
        Screen empty(AllKinds, false);
        empty.Form().show();
        QApplication::processEvents();
        const QImage image = empty.Form().grab().toImage();
        QVERIFY(HasText(image, Area(empty.Form(), *empty.Find<QLabel>("SHOWNULLPAGE_Notice"))));
        if (!dir.isEmpty())
            QVERIFY(image.save(QDir(dir).filePath("SHOWNULLPAGE.png")));
    }

    // Each page drawn as one ruled sheet: the tab of the page shown by code is the marked one; the
    // detail lines reach from the sheet's left rule to its right one; the last box of the
    // 代收车船税 row reaches the right rule too; every box shows its bottom rule; and the
    // insurance payer, alone beside the code area, has a box no taller than the general page's.
    void everyPageIsOneRuledSheet()
    {
        // For each page, the selected tab's data must equal the page type. The detail lines must
        // span the sheet's contents rect exactly, and every visible box marked with the "cell"
        // property must have a reddish bottom rule.
        Screen s;
        TMainForm& form = s.Form();
        form.show();
        auto* tabs = s.Find<QTabBar>("PageControl");
        for (const PageCase& c : Pages) {
            form.ShowPage(c.type);
            QApplication::processEvents();
            QCOMPARE(tabs->tabData(tabs->currentIndex()).toInt(), static_cast<int>(c.type));
            InvoicePage& page = *form.Page(c.type);
            const auto* sheet = page.findChild<QFrame*>("Sheet");
            const QRect inside(sheet->mapTo(&form, sheet->contentsRect().topLeft()), sheet->contentsRect().size());
            const QRect lines = Area(form, *page.Lines());
            QCOMPARE(lines.left(), inside.left());
            QCOMPARE(lines.right(), inside.right());

            const QImage image = form.grab().toImage();
            for (const QFrame* box : page.findChildren<QFrame*>()) {
                if (!box->property("cell").toBool() || !box->isVisible())
                    continue;
                const QRect area = Area(form, *box);
                int ruled = 0;
                for (int x = area.left(); x <= area.right(); ++x)
                    ruled += QColor(image.pixel(x, area.bottom())).red() - QColor(image.pixel(x, area.bottom())).blue() > 60;
                // At least 90% of the box's bottom pixels must be ruled, checked in integers: a
                // box 200 pixels wide needs 180.
                QVERIFY2(ruled * 10 >= area.width() * 9,
                         qPrintable(page.objectName() + ": no bottom rule under the box at " +
                                    QString("%1,%2").arg(area.x()).arg(area.y())));
            }
        }
        // The sheet's full area is compared with the late fee box's parent, and the insurance
        // payer box must be no taller than the general page's.
        InvoicePage& insurance = *form.Page(PageType::Insurance);
        const QRect inside = Area(form, *insurance.findChild<QFrame*>("Sheet"));
        QCOMPARE(Area(form, *s.Find("znj")->parentWidget()).right(), inside.right());
        const int generalBox = form.Page(PageType::General)->PayerName()->parentWidget()->height();
        QVERIFY2(insurance.PayerName()->parentWidget()->height() <= generalBox,
                 qPrintable(QString("a payer box %1 high, the general page's %2")
                                .arg(insurance.PayerName()->parentWidget()->height())
                                .arg(generalBox)));
    }

private:
    // The widget's rect in the window's coordinates, which lets areas of widgets with different
    // parents be compared and mapped onto the grabbed image.
    static QRect Area(const QWidget& window, const QWidget& widget)
    {
        return {widget.mapTo(&window, QPoint(0, 0)), widget.size()};
    }

    // Text drawn in the area: enough pixels that stand out from the area's background.
    static bool HasText(const QImage& image, const QRect& area)
    {
        // Builds a histogram of gray levels over the area, clipped to the image. The most frequent
        // level is taken as the background, and pixels more than 64 levels away count as ink. At
        // least 10 ink pixels are needed, and an area fully off the image gives false.
        std::map<int, int> grays;
        const QRect inside = area & image.rect();
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                ++grays[qGray(image.pixel(x, y))];
        if (grays.empty())
            return false;
        const int background =
            std::max_element(grays.begin(), grays.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
        int ink = 0;
        for (const auto& [gray, count] : grays)
            if (std::abs(gray - background) > 64)
                ink += count;
        return ink >= 10;
    }

    // The fields a user types into or picks from (an editable list's own edit counts with the list):
    // each lies whole inside every widget around it, so nothing of it is cut off, and none lies on
    // another.
    static void ExpectFieldsWholeAndApart(const QWidget& window, const QWidget& page)
    {
        // Collects visible inputs, leaving out a combo box's own line edit (its parent is the
        // combo box), so an editable list is counted once.
        std::vector<const QWidget*> fields;
        for (const QWidget* w : page.findChildren<QWidget*>()) {
            const bool input = qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
                               qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QCheckBox*>(w);
            if (input && w->isVisibleTo(&window) && !qobject_cast<const QComboBox*>(w->parentWidget()))
                fields.push_back(w);
        }
        // Fewer than ten fields would mean the page was not laid out or was hidden.
        QVERIFY(fields.size() >= 10);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const QRect a = Area(window, *fields[i]);
            QVERIFY2(!a.isEmpty(), qPrintable(fields[i]->objectName() + " has no size"));
            // Walks up the parents to the window and requires each to contain the field, so a
            // cut-off field is reported together with the widget that cuts it.
            for (const QWidget* around = fields[i]->parentWidget(); around; around = around->parentWidget()) {
                QVERIFY2(Area(window, *around).contains(a),
                         qPrintable(QString("%1 (%2,%3 %4x%5) is cut off by %6 (%7,%8 %9x%10)")
                                        .arg(fields[i]->objectName())
                                        .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height())
                                        .arg(around->metaObject()->className())
                                        .arg(Area(window, *around).x()).arg(Area(window, *around).y())
                                        .arg(around->width()).arg(around->height())));
                if (around == &window)
                    break;
            }
            // Compares each pair only once, using j > i.
            for (std::size_t j = i + 1; j < fields.size(); ++j)
                QVERIFY2(!a.intersects(Area(window, *fields[j])),
                         qPrintable(fields[i]->objectName() + " covers " + fields[j]->objectName()));
        }
    }
};

KVNT_WINDOW_TEST_MAIN(TMainFormTest)
#include "TMainFormTest.moc"
