// The offline issuing screen where it differs from the online one: pages from the key's approval,
// the key's advert texts and picture, the hint, the NO. typed and padded, the offline filters, the
// remembered drawers, the tool bar, the clear routine and the checks of "开票".
#include "invoicing/ui/TMainOffForm.h"

#include "../InvoicingDatabase.h"
#include "PageTyping.h"
#include "TestSupport.h"
#include "UiSupport.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/ui/ChoiceGroup.h"
#include "invoicing/ui/InvoicePage.h"
#include "UiSupport.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <map>
#include <memory>

using namespace kvnt;

namespace {

// Boxes captioned with the application title are kept apart from those captioned "提示".
struct TitledPrompter : test::RecordingPrompter {
    Prompter& LongTitled() override { return titled; }
    // Keeps its own messages and confirm answers apart from the base recorder, which still takes
    // every other box.
    test::RecordingPrompter titled;
};

// The hall's approval rows from the key, and a screen over them.
struct Screen {
    // Each approved kind becomes one row of ClientlxNsrHdxx with the same counts and amounts, so
    // tests differ only in which kinds are present.
    explicit Screen(const std::vector<std::string>& approved)
    {
        // Key state "1" and offline qualification let issuing pass its first checks. Tests change
        // these before the form is first built.
        login.KeyState = "1";
        login.OfflineQualified = true;
        login.ServerDate = "2026-12-12";
        session.ClientlxNsrHdxx.Define({{"FPZL_DM", ColumnType::Text, 7},
                                        {"XKZS", ColumnType::Text, 18},
                                        {"DZZDJE", ColumnType::Text, 23},
                                        {"XKJE_LX", ColumnType::Text, 23},
                                        {"XKJE_ALL", ColumnType::Text, 23}});
        for (const std::string& kind : approved) {
            // For example, {RealEstate, InsuranceOnePart} yields two rows, each with XKJE_LX
            // "20000.00".
            const std::size_t row = session.ClientlxNsrHdxx.AppendRow();
            for (const auto& [column, value] : {std::pair{"FPZL_DM", kind}, {"XKZS", std::string("100")},
                                                {"DZZDJE", std::string("5000.00")}, {"XKJE_LX", std::string("20000.00")},
                                                {"XKJE_ALL", std::string("50000.00")}})
                session.ClientlxNsrHdxx.SetText(row, column, value);
        }
    }

    // The form is built once, on first use. Tests change login, outcome and flags first, and every
    // port lambda reads these members at call time.
    TMainOffForm& Form()
    {
        if (form)
            return *form;
        TMainOffForm::OfflinePorts ports;
        // The issue port records the kind, the XKJE_LX limit and the advert text it was given. It
        // then either runs the real draft checks or returns the canned outcome.
        ports.issue = [this](const InvoiceDraft& draft, const OfflineKindLimits& limits, const std::string& advert,
                             const ShowIssuedFn& show) {
            calls.push_back("issue " + draft.FPZL_DM + " " + limits.XKJE_LX + " " + advert);
            if (checkDraft)
                return ValidateOfflineDraft(draft, limits, prompter);
            // As the transaction does: shown before it prints.
            if (outcome.result == IssueResult::Issued && show) {
                show(outcome);
                // Reads the page's code label after show, so the record shows what the page
                // displayed before issuing ended.
                calls.push_back("shown " + form->Page(form->CurrentPageType())->CodeLabel()->text().toStdString());
            }
            return outcome;
        };
        ports.printerInstalled = [this] { return printerInstalled; };
        // Each check records its call, so the order of the checks can be compared.
        ports.caConsistent = [this] {
            calls.push_back("ca");
            return caConsistent;
        };
        ports.keyReady = [this] {
            calls.push_back("key");
            return keyReady;
        };
        // Wraps the item name in a two-line text joined by "<br>". The test later expects the page
        // to show this as a real line break.
        ports.keyValue = [](const std::string& name) { return "广告" + name + "<br>第二行"; };
        ports.keyPicture = [](const std::string& number) { return "424d" + number; };
        // Records the picture under each kind. A later picture for the same kind replaces the
        // earlier one.
        ports.advertPicture = [this](const std::string& kind, const std::string& picture) { pictures[kind] = picture; };
        ports.showStock = [this] { calls.push_back("stock"); };
        form = std::make_unique<TMainOffForm>(login, db.store, session, prompter, log, std::move(ports));
        return *form;
    }

    template <typename T = QLineEdit>
    T* Find(const char* name) { return kvnt::test::FindIn<T>(Form(), name); }

    test::InvoicingDatabase db;
    ErrorLog log{db.home.Dir(), db.clock};
    LoginContext login;
    InvoiceSession session;
    TitledPrompter prompter;
    IssueOutcome outcome;
    bool checkDraft = false;  // the real checks of the draft answer instead of `outcome`
    bool printerInstalled = true;
    bool caConsistent = true;
    bool keyReady = true;
    std::vector<std::string> calls;
    std::map<std::string, std::string> pictures;
    std::unique_ptr<TMainOffForm> form;
};

// Sends the focus-out event straight to the widget, so that handlers run on leaving a field
// without needing a visible window.
void Leave(QWidget* widget)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(widget, &out);
}

// Text typed into a field one character at a time: what its filter lets through stays.
QString Typed(QLineEdit* edit, const QString& text)
{
    // Clears the field first, then inserts one character at a time, so each character the filter
    // refuses is dropped and the rest stay in order.
    edit->clear();
    for (const QChar c : text)
        edit->insert(c);
    return edit->text();
}

} // namespace

class TMainOffFormTest : public QObject {
    Q_OBJECT

private slots:
    // Two kinds are approved and General is not, so the General page stays hidden and the form
    // opens on the first approved page, RealEstate.
    void thePagesOfTheKeysApprovalOpenWithTheKeysTexts()
    {
        Screen s({kind::RealEstate, kind::InsuranceOnePart});
        TMainOffForm& form = s.Form();
        QCOMPARE(form.windowTitle(), QStringLiteral("离线开票"));
        QVERIFY(!form.PageVisible(PageType::General));
        QVERIFY(form.PageVisible(PageType::RealEstate));
        QVERIFY(form.PageVisible(PageType::Insurance));
        QCOMPARE(form.CurrentPageType(), PageType::RealEstate);
        InvoicePage& page = *form.Page(PageType::RealEstate);
        // The port's "<br>" line break shows as a real new line in the advert memo, so the two
        // lines of the key's text appear one under the other.
        QCOMPARE(page.AdvertMemo()->toPlainText(), QStringLiteral("广告4\n第二行"));
        QVERIFY(page.NumberEdit(1)->text().isEmpty());  // the NO. is typed offline
        // The limits come from the RealEstate row that Screen filled in, so XKJE_LX reads back the
        // "20000.00" set there.
        QCOMPARE(form.OfflineLimits().XKJE_LX, std::string("20000.00"));

        // Only the single-part insurance is approved: its advert item and its picture.
        form.ShowPage(PageType::Insurance);
        QCOMPARE(form.CurrentKind(), std::string(kind::InsuranceOnePart));
        QCOMPARE(form.Page(PageType::Insurance)->AdvertMemo()->toPlainText(), QStringLiteral("广告10\n第二行"));
        // The picture is recorded under the kind shown, and holds the "424d" prefix that
        // keyPicture puts before the number the form asked for.
        QCOMPARE(s.pictures[kind::InsuranceOnePart], std::string("424d5"));
        // Only the one-part insurance kind is approved, so the choice between parts stays hidden.
        QVERIFY(!s.Find<QWidget>("RadioGroupLianCi")->isVisible());

        std::vector<QString> buttons;
        // The buttons are read in tool-bar order. Their captions keep their padding spaces and are
        // compared exactly.
        for (QPushButton* b : form.findChild<QWidget*>("ToolBar1")->findChildren<QPushButton*>())
            buttons.push_back(b->text());
        QCOMPARE(buttons, (std::vector<QString>{QStringLiteral(" 发票结存信息 "), QStringLiteral("  开  票  "),
                                                QStringLiteral("  清 除 输 入 "), QStringLiteral("  返 回 ")}));
        s.Find<QPushButton>("ButtonStock")->click();
        // The stock button asks whether the key is ready before it shows the stock.
        QCOMPARE(s.calls, (std::vector<std::string>{"key", "stock"}));
    }

    void aKeyNotActivatedIsHintedOnThePage()
    {
        Screen s({kind::General});
        // KeyState is changed before Form() builds the form, so the hint is set when the form is
        // built.
        s.login.KeyState = "2";
        QCOMPARE(s.Form().findChild<QLabel*>("TPTZKP_Hint")->text(),
                 QStringLiteral("您的ukey没有激活，请选择在线模式，在【系统维护】下的【用户管理】模块激活！"));
    }

    void theNumberIsTypedAndPartTwoPadded()
    {
        Screen s({kind::General});
        QLineEdit* one = s.Find("FWYNO1");
        QLineEdit* two = s.Find("FWYNO2");
        one->setText("24201260001");
        one->setFocus();
        // An 11-digit NO.1 is refused when the field is left. The 12-digit value set next is never
        // left, so only NO.2 is left after that.
        Leave(one);
        QCOMPARE(s.prompter.Last(), std::string("warning:NO.码一必须为十二位"));
        one->setText("242012600011");
        two->setText("123");
        Leave(two);
        // Leaving NO.2 pads it with zeros to eight digits, "123" to "00000123", and sets NO.3 to
        // NO.1 followed by NO.2: 12 + 8 = 20 characters.
        QCOMPARE(two->text(), QStringLiteral("00000123"));
        QCOMPARE(s.Find("FWYNO3")->text(), QStringLiteral("24201260001100000123"));
    }

    void textsDropTheKeySeparatorsAndTheInsurancePayerIdTakesDigitsAndX()
    {
        Screen s({kind::General, kind::InsuranceTwoPart});
        auto* payer = s.Find<QComboBox>("ComboBox2")->lineEdit();
        // '$', '%', '&', '<', '>', '@' and '~' are dropped, while '#' stays, so
        // "A$B%C&D<E>F@G~H#I" becomes "ABCDEFGH#I".
        QCOMPARE(Typed(payer, "A$B%C&D<E>F@G~H#I"), QStringLiteral("ABCDEFGH#I"));
        QCOMPARE(Typed(s.Find("XM1"), "餐费@~"), QStringLiteral("餐费"));
        s.Form().ShowPage(PageType::Insurance);
        // The insurance payer id keeps digits and both 'x' and 'X' but drops other letters: the
        // 'a' and the 'B' go.
        QCOMPARE(Typed(s.Find("Edit11"), "42010a19B9x0X1"), QStringLiteral("42010199x0X1"));
        QCOMPARE(Typed(s.Find("VildateEdit"), "a$1"), QStringLiteral("a$1"));  // the other payer ids: no filter
    }

    void clearingLeavesTheNumberAndTheRadioGroups()
    {
        Screen s({kind::Construction});
        s.Find("JZYNO1")->setText("242012620011");
        s.Find("JZYNO2")->setText("00000042");
        s.Find("GCXMMC")->setText("安澜花园");
        auto* payerFlag = s.Find<ChoiceGroup>("RadioGroupZBR");
        payerFlag->SetIndex(1);
        s.Find<QPushButton>("ButtonClear")->click();
        // Clearing keeps the typed NO. and the chosen radio index, but empties the project name.
        QCOMPARE(s.Find("JZYNO2")->text(), QStringLiteral("00000042"));
        QVERIFY(s.Find("GCXMMC")->text().isEmpty());
        QCOMPARE(payerFlag->Index(), 1);
    }

    void theToolBarDrawersAreAllKept()
    {
        Screen s({kind::General});
        auto* drawer = s.Find<QComboBox>("ComboBox1");
        // Each of the 11 names is left in turn, so each is saved when its field loses focus.
        for (int n = 1; n <= 11; ++n) {
            drawer->setEditText(QStringLiteral("开票人%1").arg(n));
            Leave(drawer);
        }
        QCOMPARE(drawer->count(), 11);
        // The store holds one row of user type 'A' per name, so all 11 names are kept and none is
        // cut off.
        QCOMPARE(s.db.store.Query("SELECT 1 FROM 用户权限表 WHERE 用户类型='A'").size(), std::size_t{11});
    }

    void issuingChecksQualificationActivationCaAndKeyInThisOrder_data()
    {
        QTest::addColumn<QString>("qualified");
        QTest::addColumn<QString>("keyState");
        QTest::addColumn<bool>("ca");
        QTest::addColumn<bool>("key");
        QTest::addColumn<QString>("calls");
        QTest::addColumn<QString>("shown");
        // Without qualification the click stops before the CA and key ports are reached.
        QTest::newRow("not qualified") << "0" << "2" << false << false << "" << "system:对不起，您没有离线开票资格！";
        QTest::newRow("key state 2") << "1" << "2" << false << false << ""
                                     << "system:对不起，您还没有激活ukey，现在不能进行离线开票！请进入在线模式激活！";
        QTest::newRow("CA") << "1" << "1" << false << false << "ca" << "system:对不起，您的CA信息不正确，不能开票！";
        // A key that is not ready stops issuing without any message from this prompter.
        QTest::newRow("key not ready") << "1" << "1" << true << false << "ca key" << "";
        // The issue call carries the General kind's code, the row's XKJE_LX and the key text that
        // the form asked for.
        QTest::newRow("issued") << "1" << "1" << true << true << "ca key issue 0000011 20000.00 广告2<br>第二行" << "";
    }

    void issuingChecksQualificationActivationCaAndKeyInThisOrder()
    {
        QFETCH(QString, qualified);
        QFETCH(QString, keyState);
        QFETCH(bool, ca);
        QFETCH(bool, key);
        QFETCH(QString, calls);
        QFETCH(QString, shown);
        Screen s({kind::General});
        s.login.OfflineQualified = qualified == "1";
        s.login.KeyState = keyState.toStdString();
        s.caConsistent = ca;
        s.keyReady = key;
        // The outcome is Refused, so even the row that reaches issuing records no "shown" entry.
        s.outcome.result = IssueResult::Refused;
        s.Form();
        // Calls made while the form is built are cleared, so only the click's calls are compared.
        s.calls.clear();
        s.Find<QPushButton>("ButtonIssue")->click();
        QStringList made;
        for (const std::string& call : s.calls)
            made << QString::fromStdString(call);
        QCOMPARE(made.join(' '), calls);
        QCOMPARE(QString::fromStdString(s.prompter.messages.empty() ? std::string() : s.prompter.Last()), shown);
        // Issuing stays allowed in every row that stopped before the issue port, and is turned off
        // only once the port has run, even though it refused.
        QCOMPARE(s.Form().IssueAllowed(PageType::General), !key);
    }

    void thePrinterQuestionCarriesTheApplicationTitle()
    {
        Screen s({kind::General});
        s.printerInstalled = false;
        // The single "no" answer goes to the titled recorder. If the question went to the plain
        // prompter, it would not be answered this way.
        s.prompter.titled.confirmAnswers = {false};
        s.Find<QPushButton>("ButtonIssue")->click();
        QCOMPARE(s.prompter.titled.messages, std::vector<std::string>{"confirm:您未安装打印机，是否继续开票！"});
        QVERIFY(s.prompter.messages.empty());
        // Answering "no" stops the click before any port is called.
        QVERIFY(s.calls.empty());
    }

    void theIssuedInvoiceIsShownBeforeItIsPrinted()
    {
        Screen s({kind::Construction});
        s.outcome.result = IssueResult::Issued;
        s.outcome.issued.JD_FP_DM = "242612620011";
        s.outcome.issued.JD_FP_HM = "00000042";
        s.outcome.issued.FWM = "FWM";
        s.outcome.issued.CXM = "CXM";
        s.Form();
        s.calls.clear();
        s.Find<QPushButton>("ButtonIssue")->click();
        // The last call is "shown", so the page already showed the issued code when show returned,
        // inside the port and before the port ended.
        QCOMPARE(s.calls.back(), std::string("shown 发票代码242612620011"));
        QCOMPARE(s.Form().Page(PageType::Construction)->NumberLabel()->text(), QStringLiteral("发票号码00000042"));
    }

    void aTextTheKeyRecordCannotCarryIsRefusedAndItsFieldFocused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("building number") << kind::RealEstate << "XSLPH" << "3#"
                                         << "warning:[销售不动产楼牌号]不能以“#”结尾，请重新输入！";
        QTest::newRow("remarks") << kind::RealEstate << "BZ" << "甲##乙" << "warning:[备注]不能含有“##”，请重新输入！";
        QTest::newRow("reviewer") << kind::InsuranceTwoPart << "fhr" << "复核#"
                                  << "warning:[复核人]不能以“#”结尾，请重新输入！";
        QTest::newRow("explanation") << kind::InsuranceTwoPart << "sm1" << "套餐A#"
                                     << "warning:[说明]不能以“#”结尾，请重新输入！";
    }

    void aTextTheKeyRecordCannotCarryIsRefusedAndItsFieldFocused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        Screen s({kind.toStdString()});
        // The real draft checks run here in place of the canned outcome. The window is shown and
        // made active so that focus can move to the refused field.
        s.checkDraft = true;
        TMainOffForm& form = s.Form();
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        // The other fields are filled with an amount of 100.00, so that only the text under test
        // can fail.
        test::TypeInvoice(form, kind.toStdString(), "100.00");
        QWidget* target = s.Find<QWidget>(field.toUtf8().constData());
        // The field under test may be a combo box, a plain-text memo or a line edit, and each
        // takes its text differently.
        if (auto* combo = qobject_cast<QComboBox*>(target))
            combo->setEditText(text);
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(target))
            memo->setPlainText(text);
        else
            qobject_cast<QLineEdit*>(target)->setText(text);
        s.Find<QPushButton>("ButtonIssue")->click();
        QCOMPARE(QString::fromStdString(s.prompter.Last()), shown);
        // Focus may move after the click returns, so the check retries. For a combo box, focus
        // lands on its inner line edit, which is why a child of the field also counts.
        QTRY_VERIFY(QApplication::focusWidget() == target || target->isAncestorOf(QApplication::focusWidget()));
    }
};

KVNT_WINDOW_TEST_MAIN(TMainOffFormTest)
#include "TMainOffFormTest.moc"
