/*
 * Carries an invoice from the filled page to the bureau and into the local store. Per-kind rules
 * held as data drive the checks, the building of the record and lines, and parts of reply
 * handling. Issue runs in a fixed order: the spool of kept replies must be empty, limits may be
 * reloaded, a held NO. is settled, and the page is validated. Exchange then journals the request
 * before sending and hands any reply to Reconciliation. Settled updates the key, the in-memory
 * stock and the limits, then shows and prints. The clear and continue helpers pick the NO. the
 * page shows next.
 */
#include "invoicing/IssuingTransaction.h"

#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/FaultPoint.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "values/InvoiceKind.h"
#include "printing/InvoicePrinter.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/Journal.h"
#include "invoicing/KeyRecordsDue.h"
#include "invoicing/PageInput.h"
#include "invoicing/Reconciliation.h"
#include "invoicing/RecordableTexts.h"
#include "invoicing/ReplySpool.h"
#include "server/CaCertificateReader.h"
#include "server/DataPacket.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"
#include "server/RequestBuilder.h"
#include "values/DateText.h"

#include <functional>

namespace kvnt {
namespace {

// Sent in the URL and kept as the command of every journalled request.
const char* const Command = SaveInvoiceCommand().command;
// OutgoingRecord and OutgoingLines put these texts in the fields whose values come back in the
// bureau's reply.
constexpr const char* Placeholder_KPJL_LSH = "@KPJL_LSH@";
constexpr const char* Placeholder_KPJLMX_LSH = "@KPJLMX_LSH@";
constexpr const char* Placeholder_KP_RQ = "@KP_RQ@";

constexpr const char* PayerNameText = "[付款方名称]不能为空，请输入信息！";
constexpr const char* PayerIdText = "[付款方身份证号/组织机构代码/纳税人识别号]不能为空，请输入信息！";
constexpr const char* DrawerText = "[开票人]不能为空，请输入信息！";
constexpr const char* AmountText = "[金额]不能为空，请输入信息！";
constexpr const char* NoLineText = "最少输入一条明细！";
constexpr const char* ConfirmText = "请确认您需要打印发票的NO.码是否与电子发票显示的NO.码一致！";
constexpr const char* KeptReplyText = "有已开具的发票未能存入本地数据库（已另存在数据库旁），请排除数据库的故障后重新启动程序补存，"
                                      "补存之前不能开票！";
constexpr const char* JournalUnwritableText = "本地数据库无法写入，发票未发送：";

// ---- the kinds' rules, as data ---------------------------------------------------------

enum class Step { Required, Lines, AnyLine, Number, Amount, Confirm };

// One step of a kind's check order. Only Required uses value, field and message; the other steps
// take their warning and focus from the code in RunChecks.
struct CheckStep {
    Step step;
    std::string InvoiceDraft::*value = nullptr;  // Required: the field that must not be blank
    DraftField field = DraftField::None;
    const char* message = nullptr;
};

// A field that must not be blank on a ticked line; lines that are not ticked are never checked.
struct LineCheck {
    std::string DraftLine::*value;
    DraftField field;
    const char* message;
};

// A pair of member pointers naming a string that is copied from a page object to a record or line,
// applied as target.*to = source.*from.
template <class From, class To>
struct Copy {
    std::string From::*from;
    std::string To::*to;
};

// Everything issuing does differently per kind family. RulesOf picks the entry by family, and each
// of the four families appears once in the table.
struct KindRules {
    KindFamily family;
    // Steps run in this order and the first failing one stops the run, so the order decides which
    // warning the user meets first.
    std::vector<CheckStep> order;
    // Offline issuing, where it differs: the NO. is only joined (the key holds the stock) and the
    // amount is checked against the key's approval. Empty: the online order.
    std::vector<CheckStep> offlineOrder = {};
    // Run on each ticked line in this order; every kind's list includes the amount.
    std::vector<LineCheck> lineChecks;
    std::vector<Copy<InvoiceDraft, InvoiceRecord>> recordFields;        // page fields the record carries
    bool payerPhone = false;                                            // FKF_DH := the login's fill value
    bool insuranceAmounts = false;                                      // DSCCS_JE and ZNJ_JE
    std::vector<Copy<InvoiceDraft, InvoiceDetailLine>> pageToLine = {};  // page fields every line repeats
    std::vector<Copy<DraftLine, InvoiceDetailLine>> lineFields = {};
    // The line's money field that receives the typed amount; every entry in the table sets it.
    Fen InvoiceDetailLine::*lineAmount = nullptr;
    bool itemBehindIndustry = false;     // general: XM_MC := detailed-industry name "-" item
    bool loadLimitsFirst = false;        // insurance reloads the kind's limits at each issue
    bool emptyLineAfterFailure = false;  // a failed exchange also reports the empty reply
    bool refusalInBox = false;           // a "■" refusal is also shown in a warning box
    bool keepNumberOnClear = false;      // "清除输入" leaves the NO. (else the first free one)
};

// Builds a Required step: when the text is blank, the message is shown and the field gets focus.
CheckStep Required(std::string InvoiceDraft::*value, DraftField field, const char* message)
{
    return {Step::Required, value, field, message};
}

// The other steps carry no data of their own.
const CheckStep Lines{Step::Lines};
const CheckStep AnyLine{Step::AnyLine};
const CheckStep Number{Step::Number};
const CheckStep Amount{Step::Amount};
const CheckStep Confirm{Step::Confirm};
// Used by all four kinds, at a different point in each order.
const CheckStep Drawer = Required(&InvoiceDraft::KPR, DraftField::Drawer, DrawerText);

const std::vector<KindRules>& AllRules()
{
    using D = InvoiceDraft;
    using L = DraftLine;
    using R = InvoiceRecord;
    using M = InvoiceDetailLine;
    // Built once, on the first call. Each family differs as follows. General checks the detailed
    // industry first and keeps its NO. on clear. Construction online confirms before the amount
    // check, while offline the amount comes before the drawer. Insurance asks for the drawer
    // before the lines, and online checks the amount before the NO. Real estate and insurance also
    // show refusals in a box. General, real estate and insurance report the empty reply after a
    // failed post.
    static const std::vector<KindRules> rules{
        {.family = KindFamily::General,
         .order = {Required(&D::HYMX_DM, DraftField::DetailedIndustry, "[细化行业]不能为空，请选择细化行业！"),
                   Required(&D::FKF_MC, DraftField::PayerName, PayerNameText),
                   Required(&D::FKF_ZJHM, DraftField::PayerId, "[付款方证件号码]不能为空，请输入信息！"), Lines,
                   AnyLine, Number, Amount, Drawer, Confirm},
         .lineChecks = {{&L::XM, DraftField::LineItem, "[项目]不能为空，请输入信息！"},
                        {&L::amount, DraftField::LineAmount, AmountText}},
         .recordFields = {{&D::BZ, &R::BZ}},
         .lineAmount = &M::JEXX,
         .itemBehindIndustry = true,
         .emptyLineAfterFailure = true,
         .keepNumberOnClear = true},
        {.family = KindFamily::Construction,
         .order = {Required(&D::FKF_MC, DraftField::PayerName, PayerNameText),
                   Required(&D::FKF_ZJHM, DraftField::PayerId, PayerIdText),
                   Required(&D::XM_MC, DraftField::ProjectName, "[工程项目名称]不能为空，请输入信息！"),
                   Required(&D::XM_BH, DraftField::ProjectNumber, "[工程项目编号]不能为空，请输入信息！"), Lines,
                   AnyLine, Number, Drawer, Confirm, Amount},
         .offlineOrder = {Required(&D::FKF_MC, DraftField::PayerName, PayerNameText),
                          Required(&D::FKF_ZJHM, DraftField::PayerId, PayerIdText),
                          Required(&D::XM_MC, DraftField::ProjectName, "[工程项目名称]不能为空，请输入信息！"),
                          Required(&D::XM_BH, DraftField::ProjectNumber, "[工程项目编号]不能为空，请输入信息！"),
                          Lines, AnyLine, Number, Amount, Drawer, Confirm},
         .lineChecks = {{&L::JSXM, DraftField::LineItem, "[结算项目]不能为空，请输入信息！"},
                        {&L::amount, DraftField::LineAmount, AmountText}},
         .recordFields = {{&D::FKF_BJ, &R::FKF_BJ}, {&D::SKF_BJ, &R::SKF_BJ}},
         .payerPhone = true,
         .pageToLine = {{&D::XM_MC, &M::XM_MC}, {&D::XM_BH, &M::XM_BH}},
         .lineFields = {{&L::JSXM, &M::JSXM}, {&L::WSZ_HM, &M::WSZ_HM}},
         .lineAmount = &M::JEXX},
        {.family = KindFamily::RealEstate,
         .order = {Required(&D::FKF_MC, DraftField::PayerName, PayerNameText),
                   Required(&D::FKF_ZJHM, DraftField::PayerId, PayerIdText),
                   Required(&D::XM_MC, DraftField::ProjectName, "[不动产项目名称]不能为空，请输入信息！"),
                   Required(&D::XM_BH, DraftField::ProjectNumber, "[不动产项目编号]不能为空，请输入信息！"),
                   Required(&D::BDCLPH, DraftField::Building, "[销售不动产楼牌号]不能为空，请输入信息！"), Lines,
                   AnyLine, Number, Amount, Drawer, Confirm},
         .lineChecks = {{&L::JZMJ, DraftField::LineArea, "[建筑面积/套内面积]不能为空，请输入信息！"},
                        {&L::DJ, DraftField::LinePrice, "[单价]不能为空，请输入信息！"},
                        {&L::amount, DraftField::LineAmount, AmountText},
                        {&L::KXXZ, DraftField::LineNature, "[税款性质]不能为空，请输入信息！"}},
         .recordFields = {{&D::MJ_BJ, &R::MJ_BJ}, {&D::BZ, &R::BZ}},
         .payerPhone = true,
         .pageToLine = {{&D::XM_MC, &M::XM_MC}, {&D::XM_BH, &M::XM_BH}, {&D::BDCLPH, &M::BDCLPH}},
         .lineFields = {{&L::JZMJ, &M::JZMJ}, {&L::DJ, &M::DJ}, {&L::KXXZ, &M::KXXZ}},
         .lineAmount = &M::JEXX,
         .emptyLineAfterFailure = true,
         .refusalInBox = true},
        {.family = KindFamily::Insurance,
         .order = {Required(&D::FKF_MC, DraftField::PayerName, PayerNameText),
                   Required(&D::FKF_ZJHM, DraftField::PayerId, PayerIdText), Drawer, Lines, AnyLine, Amount, Number,
                   Confirm},
         .offlineOrder = {Required(&D::FKF_MC, DraftField::PayerName, PayerNameText),
                          Required(&D::FKF_ZJHM, DraftField::PayerId, PayerIdText), Drawer, Lines, AnyLine, Number,
                          Amount, Confirm},
         .lineChecks = {{&L::CBXZ, DraftField::LineInsuranceType, "[承保险种]不能为空，请输入信息！"},
                        {&L::BDH, DraftField::LinePolicy, "[保单批号]不能为空，请输入信息！"},
                        {&L::amount, DraftField::LineAmount, AmountText}},
         .recordFields = {{&D::BZ, &R::BZ}, {&D::FHR_MC, &R::FHR_MC}, {&D::YWY_MC, &R::YWY_MC},
                          {&D::SKDWDZ, &R::SKDWDZ}, {&D::GSWZ, &R::GSWZ}, {&D::KFDH, &R::KFDH}},
         .payerPhone = true,
         .insuranceAmounts = true,
         .lineFields = {{&L::CBXZ, &M::CBXZ}, {&L::BDH, &M::BDH}, {&L::SM, &M::SM}},
         .lineAmount = &M::JE,
         .loadLimitsFirst = true,
         .emptyLineAfterFailure = true,
         .refusalInBox = true},
    };
    return rules;
}

// A linear search by family; a family without an entry throws std::invalid_argument naming the
// kind code.
const KindRules& RulesOf(const InvoiceKind& kind)
{
    for (const KindRules& r : AllRules())
        if (r.family == kind.family)
            return r;
    throw std::invalid_argument("no issuing for kind " + std::string(kind.code));
}

// Whitespace-only texts count as blank, so a field of spaces fails Required.
bool Blank(const std::string& text)
{
    return Trim(text).empty();
}

// An outcome with only result and focus set; every other member keeps its default.
IssueOutcome Stopped(IssueResult result, DraftField focus = DraftField::None)
{
    IssueOutcome out;
    out.result = result;
    out.focus = focus;
    return out;
}

// Keeps one entry per page line, with unticked lines as empty text. An index in the result is
// therefore the page line's index, which the invalid-amount focus and the per-line warning rely
// on.
std::vector<std::string> CheckedAmounts(const InvoiceDraft& draft)
{
    std::vector<std::string> amounts;
    for (const DraftLine& line : draft.lines)
        amounts.push_back(line.checked ? line.amount : std::string());
    return amounts;
}

// Splits a joined NO. at CodeLength: the head is part one and the rest part two. A number no
// longer than CodeLength gives an empty part two; a number of CodeLength + 8 characters gives a
// part two of 8.
PageNumber Split(const std::string& kind, const std::string& number)
{
    return {kind, number.substr(0, std::min<std::size_t>(number.size(), CodeLength)),
            number.size() > CodeLength ? number.substr(CodeLength) : std::string()};
}

} // namespace

// ---- formats -------------------------------------------------------------------------

std::string SignSource(const InvoiceRecord& r)
{
    // The text signed for CA: eight fields, each followed by "|", including the last. An empty KPR
    // still leaves its "|", so field positions stay fixed. The amount goes in as FormatFen text.
    std::string out;
    for (const std::string& field : {r.YS_FP_DM, r.YS_FP_HM, r.FKF_ZJHM, r.NSRLSH, FormatFen(r.JEXX), r.JZ_RQ, r.KPR,
                                     r.SWJG_DM})
        out += field + "|";
    return out;
}

namespace {

std::string KeyOnlineRecord(const InvoiceRecord& r, const std::string& date, const char* type)
{
    // One record for the key: six fields joined by "~~" and closed by "@@". The amount is the raw
    // fen count from std::to_string, so 150.50 gives 15050.
    return r.FPZL_DM + "~~" + r.YS_FP_DM + "~~" + r.YS_FP_HM + "~~" + std::to_string(r.JEXX) + "~~" + CompactDate(date) +
           "~~" + type + "@@";
}

} // namespace

std::string KeyRecordText(const InvoiceRecord& r)
{
    // Issued invoices carry JZ_RQ as their date and type "1".
    return KeyOnlineRecord(r, r.JZ_RQ, "1");
}

std::string RedLetterKeyRecordText(const InvoiceRecord& r)
{
    // Red-letter invoices carry KP_RQ as their date and type "2".
    return KeyOnlineRecord(r, r.KP_RQ, "2");
}

IssuedView ShowIssuedInvoice(const InvoiceRecord& record, const std::string& advert)
{
    IssuedView view;
    // Splits the advert at each "<br>". The text after the last one, even when empty, becomes the
    // final line. An advert without "<br>" is one line, and one ending in "<br>" adds an empty
    // line.
    std::size_t start = 0;
    for (std::size_t at; (at = advert.find("<br>", start)) != std::string::npos; start = at + 4)
        view.advert.push_back(advert.substr(start, at - start));
    view.advert.push_back(advert.substr(start));
    view.codeLabel = "发票代码" + record.JD_FP_DM;
    view.numberLabel = "发票号码" + record.JD_FP_HM;
    ShowCodes(record.FWM, record.CXM, view.codes);
    return view;
}

// ---- storing -------------------------------------------------------------------------

StoredInvoice StoreIssuedInvoice(LocalStore& store, const InvoiceKind& kind, const DataSet& main,
                                 const DataSet& detail, std::optional<std::int64_t> journalId)
{
    // Commit below is reached only after every insert and the journal mark have succeeded.
    LocalStore::Transaction tx(store);
    std::vector<std::string> written;
    for (std::size_t row = 0; row < main.RowCount(); ++row) {
        const std::string serial = main.Text(row, "KPJL_LSH");
        // A replayed reply whose invoice is already here: exactly once.
        if (!store.Query("SELECT 1 FROM 网络发票开票记录主表 WHERE 开票记录流水号=:A", {{":A", serial}}).empty())
            continue;
        InsertMainRow(store, kind, main, row);
        written.push_back(serial);
    }
    // written holds only the serials inserted in this call, so the detail rows of a record skipped
    // as already stored are not inserted again.
    for (std::size_t row = 0; row < detail.RowCount(); ++row) {
        if (std::find(written.begin(), written.end(), detail.Text(row, "KPJL_LSH")) != written.end())
            InsertDetailRow(store, kind, detail, row);
    }
    if (journalId)
        Journal(store).Mark(*journalId, Journal::State::Stored);
    tx.Commit();
    // Returns the last main row's serial and FWM even when that row was skipped. The count is the
    // number of records inserted now, which is 0 for a full replay.
    const std::size_t last = main.RowCount() - 1;
    return {main.Text(last, "KPJL_LSH"), main.Text(last, "FWM"), static_cast<int>(written.size())};
}

// ---- the transaction -----------------------------------------------------------------

void IssuingTransaction::Line(const std::string& text) const
{
    // Appends the current date and time to each info line.
    p_.prompter.InfoLine(text + DateTimeText(p_.clock.Now()));
}

void IssuingTransaction::Fault(const InvoiceKind& kind, const std::string& what) const
{
    // Errors go to the log under the kind's own key.
    p_.log.Write(std::string(kind.errorLogKey), what);
}

namespace {

// What a check compares the page with: online the stock and the limits on screen, offline the
// key's approval (the key holds the stock).
struct CheckTargets {
    // The NO. is in stock; unset: the NO. is only joined, its part two padded to eight digits.
    std::function<bool(const InvoiceDraft&)> numberInStock;
    // The refusal of a positive total, "" when accepted.
    std::function<std::string(Fen total)> limitRefusal;
    // Offline: a typed text refused before the confirmation; unset online.
    std::function<std::optional<FieldRefusal>(const InvoiceDraft&)> textRefusal;
};

// Runs the kind's order and stops at the first failing step. It shows the warning, sets focus and
// line, and returns with result as constructed, which the caller treats as not valid. Only a run
// through every step, including a confirmed Confirm, sets Issued.
IssueOutcome RunChecks(const InvoiceDraft& draft, const CheckTargets& targets, bool offline, Prompter& prompter)
{
    IssueOutcome out;
    const InvoiceKind* kind = FindKind(draft.FPZL_DM);
    if (!kind || !kind->Issuable())
        throw std::invalid_argument("no issuing for kind " + draft.FPZL_DM);
    const KindRules& rules = RulesOf(*kind);
    // A line of -1 names no line; steps about the page as a whole keep it.
    auto refuse = [&](const std::string& message, DraftField field, int line = -1) {
        prompter.ShowWarning(message);
        out.focus = field;
        out.line = line;
        return out;
    };
    // Kinds without an offline order use the online one offline too, which here means general and
    // real estate.
    const std::vector<CheckStep>& order = offline && !rules.offlineOrder.empty() ? rules.offlineOrder : rules.order;
    for (const CheckStep& step : order) {
        switch (step.step) {
        case Step::Required:
            if (Blank(draft.*step.value))
                return refuse(step.message, step.field);
            break;
        case Step::Lines:
            // Each ticked line is checked field by field in lineChecks order, so the first blank
            // field of the lowest ticked line is the one reported.
            for (std::size_t i = 0; i < draft.lines.size(); ++i) {
                if (!draft.lines[i].checked)
                    continue;
                for (const LineCheck& check : rules.lineChecks)
                    if (Blank(draft.lines[i].*check.value))
                        return refuse(check.message, check.field, static_cast<int>(i));
            }
            break;
        case Step::AnyLine:
            if (std::none_of(draft.lines.begin(), draft.lines.end(), [](const DraftLine& l) { return l.checked; }))
                return refuse(NoLineText, DraftField::None);
            break;
        case Step::Number:
            // joinedNumber is set as soon as this step passes, even if a later step fails; Issue
            // copies it only from a run that passed.
            if (targets.numberInStock && !targets.numberInStock(draft))
                return refuse(NumberNotInStockText, DraftField::NumberPartOne);
            out.joinedNumber = Trim(draft.YS_FP_DM) + (targets.numberInStock ? Trim(draft.YS_FP_HM)
                                                                               : PaddedNumberPart(draft.YS_FP_HM));
            break;
        case Step::Amount: {
            // Three tiers in turn: a text that does not parse, then any single ticked amount that
            // is zero or negative, then the total. For example, lines of 100.00 and -20.00 total
            // 80.00, yet the second line is refused on its own. Blank entries, which are the
            // unticked lines, are skipped in the per-line test.
            const std::vector<std::string> amounts = CheckedAmounts(draft);
            const PageTotal total = SumAmounts(amounts);
            if (total.invalid)
                return refuse(InvalidAmountText, DraftField::LineAmount, static_cast<int>(*total.invalid));
            for (std::size_t i = 0; i < amounts.size(); ++i)
                if (!Blank(amounts[i]) && FenOrZero(amounts[i]) <= 0)
                    return refuse(LimitMessage(LimitCheck::NotPositive), DraftField::LineAmount, static_cast<int>(i));
            if (total.total <= 0)
                return refuse(LimitMessage(LimitCheck::NotPositive), DraftField::LineAmount, 0);
            // Online, the refusal comes from CheckAmount on the kind's limits; offline, it comes
            // from the key's approval. An empty text means the total is within the limit.
            if (const std::string refusal = targets.limitRefusal(total.total); !refusal.empty())
                return refuse(refusal, DraftField::LineAmount, 0);
            break;
        }
        case Step::Confirm:
            // Offline, a text the key cannot record is refused before the question is asked, so
            // the user is never asked to confirm a page that would then be refused.
            if (targets.textRefusal)
                if (const auto refused = targets.textRefusal(draft))
                    return refuse(refused->message, refused->field, refused->line);
            // Declining returns out as it stands: no warning, no focus change and no Issued, which
            // Issue then reports as Invalid.
            if (!prompter.AskConfirm(ConfirmText))
                return out;
            break;
        }
    }
    out.result = IssueResult::Issued;  // valid: the caller goes on
    return out;
}

} // namespace

IssueOutcome IssuingTransaction::Validate(const InvoiceDraft& draft, const KindLimitState& limits)
{
    // Online, the NO. must be in the session's stock and the total within the kind's limits on
    // screen; there is no text check. limits is captured by reference and is only used during
    // RunChecks below.
    const CheckTargets online{
        [this](const InvoiceDraft& d) { return p_.session.NumberInStock(d.FPZL_DM, d.YS_FP_DM, d.YS_FP_HM); },
        [&limits](Fen total) { return std::string(LimitMessage(CheckAmount(limits, total))); },
        {}};
    return RunChecks(draft, online, false, p_.prompter);
}

IssueOutcome ValidateOfflineDraft(const InvoiceDraft& draft, const OfflineKindLimits& limits, Prompter& prompter)
{
    // Offline, there is no stock lookup, so the NO. is joined with padding. The key's approval
    // bounds the total, and RefuseUnrecordableText screens the typed texts.
    const CheckTargets offline{{}, [&limits](Fen total) { return OfflineLimitRefusal(limits, total); },
                               RefuseUnrecordableText};
    return RunChecks(draft, offline, true, prompter);
}

// Builds the record from the page and the login: fixed status values, the total of the ticked
// lines, the amount in capitals, then the kind's extra fields. The draft's kind must be one
// FindKind knows and that has rules, because its result is dereferenced unchecked.
InvoiceRecord DraftRecord(const InvoiceDraft& draft, const LoginContext& login, const std::string& advert)
{
    const InvoiceKind& kind = *FindKind(draft.FPZL_DM);
    const KindRules& rules = RulesOf(kind);
    InvoiceRecord r;
    r.FPZL_DM = draft.FPZL_DM;
    r.FYHH = login.FYHH;
    r.NSRLSH = login.NSRLSH;
    r.NSR_MC = login.NSR_MC;
    r.NSRSBH = login.NSRSBH;
    r.SWJG_DM = login.SWJG_DM;
    r.SSGLY_DM = login.SSGLY_DM;
    r.YS_FP_DM = Trim(draft.YS_FP_DM);
    r.YS_FP_HM = Trim(draft.YS_FP_HM);
    // The same sum the Amount check tested, taken over the ticked lines only.
    r.JEXX = SumAmounts(CheckedAmounts(draft)).total;
    // JMM is the kind's fixed value; when the kind has none, it is the page's industry code
    // followed by its detailed-industry code.
    r.JMM = kind.fixedJmm.empty() ? draft.HY_DM + draft.HYMX_DM : std::string(kind.fixedJmm);
    r.FPZT = "1";
    r.FKF_MC = draft.FKF_MC;
    r.FKF_ZJHM = draft.FKF_ZJHM;
    r.JEDX = CapitalsOf(r.JEXX);
    r.KPR = draft.KPR;
    r.ZSQK = "1";
    r.DYCS = 1;
    r.LRRY_DM = r.XGRY_DM = login.NSRLSH;
    r.JZZT = "1";
    r.JZ_RQ = login.ServerDate;
    r.GGY = advert;
    // Copies the page texts the kind's record carries, for example FKF_BJ and SKF_BJ for
    // construction.
    for (const auto& copy : rules.recordFields)
        r.*copy.to = draft.*copy.from;
    if (rules.payerPhone)
        r.FKF_DH = login.PayerPhoneFill;
    // Only insurance sets these two amounts; the other kinds leave them at 0.
    if (rules.insuranceAmounts) {
        r.DSCCS_JE = FenOrZero(draft.DSCCS_JE);
        r.ZNJ_JE = FenOrZero(draft.ZNJ_JE);
    }
    return r;
}

// The fields the bureau assigns are sent as placeholder texts; LR_SJ and XG_SJ share the KP_RQ
// placeholder.
InvoiceRecord IssuingTransaction::OutgoingRecord(const InvoiceDraft& draft, const KindLimitState& limits) const
{
    InvoiceRecord r = DraftRecord(draft, p_.login, limits.advert);
    r.KPJL_LSH = Placeholder_KPJL_LSH;
    r.JD_FP_DM = "@JDDM@";
    r.JD_FP_HM = "@JDHM@";
    r.FWM = "@FWM@";
    r.CXM = "@CXM@";
    r.KP_RQ = Placeholder_KP_RQ;
    r.LR_SJ = r.XG_SJ = Placeholder_KP_RQ;
    return r;
}

// Makes one line per ticked page line, in page order. Page-wide fields are copied first, then the
// typed fields. For general, XM_MC is set to HYMX_MC, "-", then the typed item, so a detailed
// industry "A" and an item "B" give "A-B".
std::vector<InvoiceDetailLine> DetailLinesOf(const InvoiceDraft& draft)
{
    const KindRules& rules = RulesOf(*FindKind(draft.FPZL_DM));
    std::vector<InvoiceDetailLine> lines;
    for (const DraftLine& typed : draft.lines) {
        if (!typed.checked)
            continue;
        InvoiceDetailLine line;
        for (const auto& copy : rules.pageToLine)
            line.*copy.to = draft.*copy.from;
        for (const auto& copy : rules.lineFields)
            line.*copy.to = typed.*copy.from;
        if (rules.itemBehindIndustry)
            line.XM_MC = draft.HYMX_MC + "-" + typed.XM;
        // Every table entry sets lineAmount, so this writes JEXX, or JE for insurance.
        line.*rules.lineAmount = FenOrZero(typed.amount);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Every line gets the same record-serial placeholder that OutgoingRecord puts in the record's
// KPJL_LSH.
std::vector<InvoiceDetailLine> IssuingTransaction::OutgoingLines(const InvoiceDraft& draft) const
{
    std::vector<InvoiceDetailLine> lines = DetailLinesOf(draft);
    for (InvoiceDetailLine& line : lines) {
        line.KPJLMX_LSH = Placeholder_KPJLMX_LSH;
        line.KPJL_LSH = Placeholder_KPJL_LSH;
    }
    return lines;
}

// The order matters here. A kept reply blocks everything. Limits load before the enabled flag is
// read. A held NO. is settled before the checks, so its result reaches stock and limits first.
// Only a valid page with lines is sent.
IssueOutcome IssuingTransaction::Issue(const InvoiceDraft& draft, KindLimitState& limits, const ShowIssuedFn& show)
{
    const InvoiceKind* kind = FindKind(draft.FPZL_DM);
    if (!kind || !kind->Issuable()) {
        ShowNotOpened(p_.prompter);
        return {};
    }
    // While the spool next to the database holds a reply, no new invoice is sent.
    if (!ReplySpool(p_.store.Path()).Empty()) {
        p_.prompter.ShowWarning(KeptReplyText);
        return Stopped(IssueResult::Blocked);
    }
    // Insurance reloads its limits from the session here, so the enabled flag and the amount check
    // below use fresh values.
    if (RulesOf(*kind).loadLimitsFirst)
        p_.session.LoadKindLimits(limits, draft.FPZL_DM);
    // Only the text "0" blocks; any other value, empty included, lets issuing go on.
    if (limits.enabled == "0") {
        p_.prompter.ShowWarning(IssuingNotEnabledText);
        return {};
    }
    if (NumberHeld(*kind, draft, limits))
        return Stopped(IssueResult::Held, DraftField::NumberPartOne);
    IssueOutcome checked = Validate(draft, limits);
    if (checked.result != IssueResult::Issued) {
        checked.result = IssueResult::Invalid;
        return checked;
    }
    const std::vector<InvoiceDetailLine> lines = OutgoingLines(draft);
    if (lines.empty())  // sent only with at least one line
        return {};
    IssueOutcome out = Exchange(*kind, OutgoingRecord(draft, limits), lines, limits, show);
    // The joined NO. from the check is carried into the final outcome; Exchange leaves it unset.
    out.joinedNumber = checked.joinedNumber;
    return out;
}

// Fills a one-row main dataset and one detail row per line, then writes both as an insert packet.
// The sign source is always computed, but it is sent with the CA's signature and issuer only when
// the login enables CA.
std::string IssuingTransaction::BuildPacket(const InvoiceKind& kind, const InvoiceRecord& record,
                                            const std::vector<InvoiceDetailLine>& lines)
{
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(kind));
    AppendRecord(main, record);
    for (const InvoiceDetailLine& line : lines)
        AppendLine(detail, kind, line);
    std::optional<PacketSignature> ca;
    const std::string signSource = SignSource(record);
    if (p_.login.CaEnabled)
        ca = PacketSignature{signSource, p_.ca.CaSign(signSource), p_.ca.CaIssuer()};
    return WriteTwoTablePacket(main, detail, MainPacketTable, std::string(kind.packetDetailTable), "insert", "insert",
                               ca, p_.prompter);
}

Reconciliation IssuingTransaction::Reconcile() const
{
    // Built anew on each call from the transaction's own dependencies.
    return Reconciliation({p_.login, p_.config, p_.store, p_.prompter, p_.clock, p_.log, p_.client, p_.ca});
}

// An earlier exchange on the NO. whose outcome is not stored yet holds it: it is settled first,
// and the NO. stays held while that does not succeed.
bool IssuingTransaction::NumberHeld(const InvoiceKind& kind, const InvoiceDraft& draft, KindLimitState& limits)
{
    std::optional<Journal::Entry> entry;
    try {
        entry = Journal(p_.store).Holding(draft.FPZL_DM, Trim(draft.YS_FP_DM), Trim(draft.YS_FP_HM));
    } catch (const std::exception& e) {
        Fault(kind, e.what());  // the journal entry of the exchange then fails, and nothing is sent
        return false;
    }
    if (!entry)
        return false;
    // Settling may store the earlier invoice now. The session was loaded before that and still
    // lists the NO., so TakeFromSession removes it and reduces the limit.
    const Settlement settled = Reconcile().Settle(*entry);
    if (settled.verdict == Settlement::Verdict::Stored)
        TakeFromSession(RecordFromRow(settled.reply.main, 0), limits);
    // Stored or NotIssued free the NO. After a store, the NO. is out of stock, so online checking
    // then refuses it. Unknown or Unstored keep it held and warn.
    if (settled.verdict == Settlement::Verdict::Stored || settled.verdict == Settlement::Verdict::NotIssued)
        return false;
    p_.prompter.ShowWarning("NO.码" + entry->request.code + entry->request.number +
                            "上次开票的结果尚未与服务器核对，暂不能用此NO.码开票！请检查网络后重试。");
    return true;
}

// A session loaded after the bureau took the NO. shows it taken already.
void IssuingTransaction::TakeFromSession(const InvoiceRecord& issued, KindLimitState& limits)
{
    // Does nothing when the NO. is no longer in stock, so a second call for the same invoice does
    // not reduce the limit again.
    if (!p_.session.NumberInStock(issued.FPZL_DM, issued.YS_FP_DM, issued.YS_FP_HM))
        return;
    p_.session.ReduceRemainingLimit(limits, issued.FPZL_DM, issued.JEXX);
    p_.session.ConsumeNumber(issued.FPZL_DM, issued.YS_FP_DM, issued.YS_FP_HM);
}

IssueOutcome IssuingTransaction::Exchange(const InvoiceKind& kind, const InvoiceRecord& record,
                                          const std::vector<InvoiceDetailLine>& lines, KindLimitState& limits,
                                          const ShowIssuedFn& show)
{
    IssueOutcome out;
    out.result = IssueResult::NotSent;
    // The holder is journalled with the request. A non-empty holder with an unavailable key stops
    // the issue before anything is journalled or sent.
    const std::string keyHolder = KeyHolderFor(p_.login, p_.session, std::string(kind.code));
    // An invoice the key cannot record must not be issued at all.
    if (!keyHolder.empty() && !p_.keys.Available()) {
        ShowNotOpened(p_.prompter);
        return out;
    }
    CaCertificateReader certificates(p_.ca);
    const std::string url = RequestBuilder(p_.login, p_.prompter, p_.clock, &certificates)
                                .Full({p_.login.ServerUrl, p_.login.NSRLSH, p_.login.FYHH, p_.login.SaveUserType,
                                       Command, p_.login.Password});
    // An empty URL or packet returns NotSent with nothing journalled.
    if (url.empty())
        return out;
    const std::string packet = BuildPacket(kind, record, lines);
    if (packet.empty())
        return out;
    // The request keeps the NO., taxpayer and total that AnswersRequest later compares with a
    // reply; the record's placeholders are not part of it.
    const Journal::Request request{Command, record.FPZL_DM, record.YS_FP_DM, record.YS_FP_HM, record.NSRLSH,
                                   record.JEXX};
    const std::string sentAt = DateTimeText(p_.clock.Now());
    std::int64_t entry = 0;
    try {
        // Journalled before sending, so an outcome that is not stored can later be settled through
        // NumberHeld. If the journal cannot be written, nothing is sent.
        entry = Journal(p_.store).Begin(request, sentAt, keyHolder);
    } catch (const std::exception& e) {
        p_.prompter.ShowWarning(JournalUnwritableText + std::string(e.what()));
        Fault(kind, e.what());
        return out;
    }
    FaultPoint("before-send");
    const KindRules& rules = RulesOf(kind);
    Line("正在保存发票信息，请等待结果...  --");
    ApplyProxySetup(p_.client, p_.config);
    // From here on the request may reach the bureau, so sent is true and the result becomes
    // NoReply unless a later step sets another one.
    out.sent = true;
    out.result = IssueResult::NoReply;
    std::string raw;
    // A post that returns without throwing counts as possibly arrived. A connection error says
    // whether it may have arrived, and it shows the empty-reply line only for kinds with
    // emptyLineAfterFailure.
    bool mayHaveArrived = true;
    bool emptyLine = true;
    try {
        // The kind code is added to the URL as strFPDM.
        raw = p_.client.PostOnce(url + QueryParam("strFPDM", std::string(kind.code)), packet);
    } catch (const ConnectionError& e) {
        reply::ReportConnectionFailure(p_.prompter, p_.clock, e);
        Fault(kind, e.what());
        mayHaveArrived = e.RequestMayHaveArrived();
        emptyLine = rules.emptyLineAfterFailure;
    }
    FaultPoint("reply-unjournalled");
    // An empty reply to a request that may have arrived is put to the bureau through
    // Reconciliation::Ask. When the request surely did not arrive, the entry is closed as not
    // issued.
    if (raw.empty()) {
        if (emptyLine)
            Line("★操作失败，无返回信息！  --");
        if (mayHaveArrived)
            return Settled(kind, Reconcile().Ask({entry, request, {}, sentAt}), limits, show);
        Reconcile().NotIssued(entry);
        return out;
    }
    // A reply starting with the refusal mark is a refusal: the entry closes as not issued, and the
    // decoded text is returned in reply. If decoding throws, the bare mark is used as the text.
    if (raw.rfind(reply::RefusalMarkGbk, 0) == 0) {
        std::string text;
        try {
            text = reply::Decode(raw);
        } catch (const std::exception&) {
            text = reply::RefusalMark;
        }
        if (rules.refusalInBox)
            p_.prompter.ShowWarning(text);
        Line(text);
        Reconcile().NotIssued(entry);
        out.result = IssueResult::Refused;
        out.reply = text;
        return out;
    }
    // Any other non-empty reply goes to Reconciliation::Accept with the entry and request, and its
    // verdict is handled by Settled.
    return Settled(kind, Reconcile().Accept(entry, request, raw), limits, show);
}

// Maps the verdict to a result. Only Stored goes on to read the reply's record and lines, update
// the key, stock and limits, then show and print.
IssueOutcome IssuingTransaction::Settled(const InvoiceKind& kind, const Settlement& settled, KindLimitState& limits,
                                         const ShowIssuedFn& show)
{
    IssueOutcome out;
    out.sent = true;
    switch (settled.verdict) {
    case Settlement::Verdict::NotIssued:
        out.result = IssueResult::NoReply;
        return out;
    case Settlement::Verdict::Unknown:
        out.result = IssueResult::Unknown;
        return out;
    case Settlement::Verdict::Unstored:
        out.result = IssueResult::StoreFailed;
        return out;
    case Settlement::Verdict::Stored:
        break;
    }
    const DataSet& main = settled.reply.main;
    const DataSet& detail = settled.reply.detail;
    out.issued = RecordFromRow(main, 0);
    out.result = IssueResult::Issued;
    // A throw after this point leaves the result at Issued, because the invoice is already stored;
    // the failure only adds an error line and a log entry.
    try {
        for (std::size_t row = 0; row < detail.RowCount(); ++row)
            out.lines.push_back(LineFromRow(detail, kind, row));
        // The key first: a key that missed an invoice the bureau holds stays wrong, while a stock
        // picture that failed to drop the NO. only meets the bureau's refusal. The invoice is
        // stored whatever the key says; a refusal only deactivates the key.
        if (!KeyRecordsDue(p_.store, p_.keys, p_.login, p_.prompter, p_.log).Write())
            out.result = IssueResult::KeyRefused;
        // Runs whether or not the key refused, since the invoice is stored either way.
        TakeFromSession(out.issued, limits);
        // A key refusal skips showing and printing.
        if (out.result == IssueResult::KeyRefused)
            return out;
        if (show)
            show(out);
        // Prints the stored invoice named by its serial, not the reply's datasets.
        out.printed = p_.printer.PrintIssuedInvoice(kind, settled.stored.kpjlLsh);
        Line("★开票成功！  --");
    } catch (const std::exception& e) {
        Line("■开票异常！ --");
        Fault(kind, e.what());
    }
    return out;
}

// ---- clear and continue --------------------------------------------------------------

PageNumber NumberAfterClear(const InvoiceSession& session, const std::string& kind, const std::string& partOne,
                            const std::string& partTwo, Prompter& prompter)
{
    // Only general keeps the typed NO. after a clear. Other kinds, and unknown or non-issuing
    // ones, take the session's first free NO., split into its two parts.
    const InvoiceKind* k = FindKind(kind);
    if (k && k->Issuable() && RulesOf(*k).keepNumberOnClear)
        return {kind, partOne, partTwo};
    return Split(kind, session.FirstNumber(kind, prompter));
}

PageNumber NumberAfterContinue(const InvoiceSession& session, const std::string& kind, const std::string& partOne,
                               const std::string& partTwo, Prompter& prompter)
{
    const std::string next = session.NextNumber(kind, Trim(partOne), Trim(partTwo), prompter);
    const InvoiceKind* k = FindKind(kind);
    // When the next NO. is shorter than 20 characters and the kind names an other part, the next
    // NO. is looked up in that part's stock with the same current NO. The returned page number
    // then carries that part's kind.
    if (CharCount(Trim(next)) < 20 && k && !k->otherPart.empty()) {
        const std::string other(k->otherPart);
        return Split(other, session.NextNumber(other, Trim(partOne), Trim(partTwo), prompter));
    }
    return Split(kind, next);
}

} // namespace kvnt
