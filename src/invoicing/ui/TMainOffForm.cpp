/*
 * Offline issuing screen built on the shared pages: the key's approval rows decide which pages
 * open, each shown kind pulls its advert, insurance picture and offline limits from the key and
 * session, and Issue runs the printer, qualification, activation, CA and key checks in that order
 * before handing the draft, offline limits and advert to the wired offline transaction.
 */
#include "invoicing/ui/TMainOffForm.h"

#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/OfflineIssuing.h"
#include "invoicing/ui/InvoicePage.h"

#include <QPlainTextEdit>
#include <QPushButton>

namespace kvnt {

TMainForm::Screen TMainOffForm::OfflineScreen()
{
    return {"TMainOffForm",
            QStringLiteral("离线开票"),
            &OfflineIssuingPages(),
            {{"ButtonStock", QStringLiteral(" 发票结存信息 ")},
             {"ButtonIssue", QStringLiteral("  开  票  ")},
             {"ButtonClear", QStringLiteral("  清 除 输 入 ")},
             {"ButtonBack", QStringLiteral("  返 回 ")}},
            true};
}

// Only the printer check and the stock window are carried into the base ports; the base issue port
// is left empty because Issue is overridden.
TMainForm::Ports TMainOffForm::BasePorts(const OfflinePorts& ports)
{
    Ports base;
    base.printerInstalled = ports.printerInstalled;
    // The stock is the key's: shown only once the key is open.
    base.showStock = [ports] {
        if (ports.keyReady() && ports.showStock)
            ports.showStock();
    };
    return base;
}

TMainOffForm::TMainOffForm(LoginContext& login, LocalStore& store, InvoiceSession& session, Prompter& prompter,
                           const ErrorLog& log, OfflinePorts ports, QWidget* parent)
    : TMainForm(OfflineScreen(), login, store, session, prompter, log, BasePorts(ports), parent),
      offline_(std::move(ports))
{
    // Build runs here, not in the base constructor, so that it reaches this class's IssuablePages
    // and KindShown overrides.
    Build();
}

std::set<PageType> TMainOffForm::IssuablePages()
{
    std::set<PageType> approved;
    const DataSet& approval = session_.ClientlxNsrHdxx;
    // Every approval row is passed to NoteInsuranceKind, while repeated kinds collapse into one
    // page in the set.
    for (std::size_t row = 0; row < approval.RowCount(); ++row) {
        const std::string code = approval.Text(row, "FPZL_DM");
        NoteInsuranceKind(code);
        approved.insert(PageOfKind(code).type);
    }
    return approved;
}

void TMainOffForm::KindShown(InvoicePage& page)
{
    advert_ = offline_.keyValue(AdvertItemOf(kind_));
    // The key keeps "<br>" between advert lines; the memo shows them as line breaks.
    page.AdvertMemo()->setPlainText(QString::fromStdString(advert_).replace(QStringLiteral("<br>"), QStringLiteral("\n")));
    if (page.Fields().type == PageType::Insurance) {
        const std::string picture = offline_.keyPicture(kind_ == kind::InsuranceOnePart ? "5" : "4");
        if (!picture.empty() && offline_.advertPicture)
            offline_.advertPicture(kind_, picture);
    }
    // Issue later passes these limits to the offline transaction.
    session_.LoadOfflineKindLimits(offlineLimits_, kind_);
    page.ShowHint(login_.KeyState != "1"
                      ? QStringLiteral("您的ukey没有激活，请选择在线模式，在【系统维护】下的【用户管理】模块激活！")
                      : QString());
}

void TMainOffForm::Issue()
{
    guard_.Run([this] {
        // A missing printer only asks; declining ends issuing.
        if (!offline_.printerInstalled() && !prompter_.LongTitled().AskConfirm("您未安装打印机，是否继续开票！"))
            return;
        if (!login_.OfflineQualified) {
            prompter_.ShowSystemWarning("对不起，您没有离线开票资格！");
            return;
        }
        if (login_.KeyState != "1") {
            prompter_.ShowSystemWarning("对不起，您还没有激活ukey，现在不能进行离线开票！请进入在线模式激活！");
            return;
        }
        if (!offline_.caConsistent()) {
            prompter_.ShowSystemWarning("对不起，您的CA信息不正确，不能开票！");
            return;
        }
        // No warning is shown here when the key is not ready.
        if (!offline_.keyReady())
            return;
        if (pageType_ != PageType::Empty && offline_.issue) {
            InvoicePage& page = *Page(pageType_);
            const auto show = [this, &page](const IssueOutcome& issued) { ShowIssued(page, issued); };
            ShowOutcome(page, offline_.issue(Draft(), offlineLimits_, advert_, show));
        }
        // The current page's issue flag is cleared after every run that passes the checks, even
        // when no transaction ran.
        issueAllowed_[pageType_] = false;
    }, [this](const std::string&) { prompter_.ShowWarning("开票异常！"); });
}

} // namespace kvnt
