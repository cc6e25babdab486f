/*
 * One processing window's work on a fetched invoice, either voiding it or issuing a red-letter
 * invoice against it. The constructor copies the lookup's datasets and keeps the first main row as
 * the target. LoadReceiptinfo fills the view and, in red-letter mode, turns the copies into the
 * new invoice. Show loads the kind's limits, which Confirm checks later. Confirm runs the checks
 * in a fixed order and then either voids through AftercareExchange or builds the record
 * (LoadCommonReceipt), sends it and stores the result (Issued). issued_ allows only one red-letter
 * attempt per window.
 */
#include "aftercare/ReceiptProcessing.h"

#include "aftercare/AftercareExchange.h"
#include "aftercare/BureauCall.h"
#include "aftercare/RedLetterTexts.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "values/InvoiceKind.h"
#include "printing/InvoicePrinter.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/KeyRecordsDue.h"
#include "invoicing/RememberedNames.h"
#include "printing/PrintLayout.h"

namespace kvnt {
namespace {

constexpr const char* Caption = "发票处理";
constexpr const char* LinePlaceholder = "@KPJLMX_LSH@";
constexpr const char* RecordPlaceholder = "@KPJL_LSH@";
// The first NO. part must be at least 12 characters and the second at least 8.
constexpr std::size_t PartOneChars = 12;
constexpr std::size_t PartTwoChars = 8;

std::string AmountText(Fen amount)
{
    return FormatFen(amount);
}

std::string Negated(const std::string& amount)
{
    return PlainFen(-FenOrZero(amount));
}

// The amount field of the kind's lines: the column marked as amount.
std::string LineAmountField(const ProcessingKind& kind)
{
    for (const ProcessingColumn& column : kind.columns)
        if (column.amount)
            return std::string(column.field);
    return "JEXX";
}

} // namespace

// kindCode must be one ProcessingKindFor finds, since the result is dereferenced; an empty main
// dataset leaves target_ a default record.
ReceiptProcessing::ReceiptProcessing(ProcessingPorts ports, ProcessingMode mode, const std::string& kindCode,
                                     const DataSet& main, const DataSet& detail, std::string machineCode,
                                     std::string machineNumber)
    : p_(ports), mode_(mode), kind_(*ProcessingKindFor(kindCode)), kindCode_(kindCode), main_(main), detail_(detail),
      target_(main.RowCount() ? RecordFromRow(main, 0) : InvoiceRecord{}), machineCode_(std::move(machineCode)),
      machineNumber_(std::move(machineNumber))
{
}

void ReceiptProcessing::Line(const std::string& text) const
{
    p_.aftercare.prompter.InfoLine(Timed(text, p_.aftercare.clock));
}

void ReceiptProcessing::Fault(const std::string& what) const
{
    p_.aftercare.log.Write(Caption, what);
}

ReceiptView ReceiptProcessing::LoadReceiptinfo()
{
    ReceiptView v;
    try {
        const bool red = mode_ == ProcessingMode::RedLetter;
        const InvoiceRecord& t = target_;
        v.title = KindTitle(kind_, kindCode_);
        v.issueDate = t.KP_RQ;
        v.payerName = t.FKF_MC;
        v.payerId = t.FKF_ZJHM;
        v.payeeName = t.NSR_MC;
        v.payeeId = t.NSRSBH;
        if (red) {
            // The new invoice names its target by the target's printed code and number.
            main_.SetText(0, "YCW_FP_DM", t.YS_FP_DM);
            main_.SetText(0, "YCW_FP_HM", t.YS_FP_HM);
            main_.SetText(0, "SSGLY_DM", p_.aftercare.login.SSGLY_DM);
        } else {
            ShowCodes(t.FWM, t.CXM, v.codes);
            v.codeText = t.FWM;
            v.partOne = t.YS_FP_DM;
            v.partTwo = t.YS_FP_HM;
            v.drawer = t.KPR;
            v.codeLabel += t.JD_FP_DM;
            v.numberLabel += t.JD_FP_HM;
        }
        const Fen amount = red ? -t.JEXX : t.JEXX;
        v.amount = AmountText(amount);
        v.capitals = CapitalsOf(amount);
        v.taxOffice = p_.aftercare.login.SWJG_MC + "-" + t.SWJG_DM;
        for (const ProcessingExtra& extra : kind_.extras) {
            const std::string field(extra.field);
            std::string value = main_.Text(0, field);
            // Negated amounts are normalised even in void mode; in red-letter mode the negated
            // text is written back so the packet sends what is shown.
            if (extra.widget == ExtraWidget::NegatedAmount) {
                value = PlainFen(FenOrZero(value));
                if (red) {
                    value = Negated(value);
                    main_.SetText(0, field, value);
                }
            }
            v.extras[field] = value;
        }
        const std::string amountField = LineAmountField(kind_);
        for (std::size_t row = 0; row < detail_.RowCount(); ++row) {
            // Every line gets the placeholders and the signed amount, including lines beyond
            // linesShown that are not displayed.
            detail_.SetText(row, "KPJLMX_LSH", LinePlaceholder);
            detail_.SetText(row, "KPJL_LSH", RecordPlaceholder);
            const Fen line = FenOrZero(detail_.Text(row, amountField));
            // The sign is forced rather than flipped: 150 or -150 fen gives 150 for a void and
            // -150 for a red-letter invoice.
            detail_.SetText(row, amountField, PlainFen((line < 0 ? -line : line) * (red ? -1 : 1)));
            if (row >= static_cast<std::size_t>(kind_.linesShown))
                continue;
            std::vector<std::string> shown;
            for (const ProcessingColumn& column : kind_.columns) {
                const std::string value = detail_.Text(row, std::string(column.field));
                // A first-row column is blank on later lines; amount columns are shown with two
                // decimals from the value just rewritten.
                shown.push_back(column.firstRowOnly && row > 0 ? std::string()
                                : column.amount                ? AmountText(FenOrZero(value))
                                                               : value);
            }
            v.lines.push_back(std::move(shown));
        }
        Line("★加载发票信息成功！  --");
    } catch (const std::exception& e) {
        Line("■加载发票信息失败！ --");
        Fault(e.what());
    }
    return v;
}

ShowState ReceiptProcessing::Show()
{
    ShowState s;
    // limits_ is kept for Confirm, so Show must run before Confirm for the enabled check to apply.
    p_.session.LoadKindLimits(limits_, kindCode_);
    if (mode_ == ProcessingMode::RedLetter) {
        s.confirmCaption = "确定红字";
        const std::string first = p_.session.FirstNumber(kindCode_, p_.aftercare.prompter);
        // Example: a 20-character first number splits into its first 12 characters and the last 8;
        // a number of 12 characters or fewer gives an empty partTwo.
        s.partOne = first.substr(0, std::min(first.size(), PartOneChars));
        s.partTwo = first.size() > PartOneChars ? first.substr(PartOneChars) : std::string();
        RememberedNames names(p_.aftercare.store);
        s.drawers = names.Drawers();
        for (const ProcessingExtra& extra : kind_.extras)
            if (!extra.attribute.empty())
                s.lists[std::string(extra.field)] = names.Extras(std::string(extra.attribute));
    } else {
        s.confirmCaption = "确定作废";
        s.advert = ApplyRule(BoxRule::Advert, limits_.advert);
    }
    if (limits_.enabled == "0")
        s.hint = IssuingNotEnabledText;
    return s;
}

bool ReceiptProcessing::PartValid(int part, const std::string& text) const
{
    const std::size_t need = part == 1 ? PartOneChars : PartTwoChars;
    // Longer input passes; only a short part, after trimming, is refused.
    if (CharCount(Trim(text)) >= need)
        return true;
    p_.aftercare.prompter.ShowWarning(part == 1 ? PartOneText : PartTwoText);
    return false;
}

// An invoice that is no longer normal, here or on the bureau, is neither voided nor
// red-lettered: nothing is sent for it.
bool ReceiptProcessing::TargetOpen() const
{
    std::string status = target_.FPZT;
    const auto local = p_.aftercare.store.Query(
        "SELECT 发票状态 FROM 网络发票开票记录主表 WHERE 发票种类代码=:C AND 机打发票代码=:D AND 机打发票号码=:E",
        {{":C", kindCode_}, {":D", machineCode_}, {":E", machineNumber_}});
    // The store's status counts only when the fetched one says normal ("1") and the local row has
    // a non-empty status.
    if (status == "1" && !local.empty() && !local.front().Text("发票状态").empty())
        status = local.front().Text("发票状态");
    // A normal invoice with an exchange still pending is refused with the "not yet confirmed"
    // text.
    if (status == "1" && !AftercareExchange(p_).Pending(kindCode_, machineCode_, machineNumber_))
        return true;
    p_.aftercare.prompter.ShowWarning(status == "0"   ? "该发票已经作废，不能再做作废或红字处理！"
                                      : status == "1" ? "该发票的作废或红字处理结果尚未确认，请稍后再试！"
                                                      : "该发票已经红字处理，不能再做作废或红字处理！");
    return false;
}

ProcessingOutcome ReceiptProcessing::Confirm(const std::string& reason, const RedLetterInput& input)
{
    ProcessingOutcome out;
    Prompter& prompter = p_.aftercare.prompter;
    if (limits_.enabled == "0") {
        prompter.ShowWarning(IssuingNotEnabledText);
        return out;
    }
    // After one red-letter attempt every later confirm returns here with an empty outcome.
    if (issued_ || !TargetOpen())
        return out;
    // A void skips the NO., drawer, stock and key checks, which apply to red-letter invoices only.
    if (mode_ == ProcessingMode::Void)
        return InvalidReceipt(reason);
    if (!PartValid(1, input.partOne)) {
        out.focus = ProcessingField::PartOne;
        return out;
    }
    if (!PartValid(2, input.partTwo)) {
        out.focus = ProcessingField::PartTwo;
        return out;
    }
    if (Trim(input.drawer).empty()) {
        prompter.ShowWarning("[开票人]不能为空，请输入信息！");
        out.focus = ProcessingField::Drawer;
        return out;
    }
    if (!p_.session.NumberInStock(kindCode_, Trim(input.partOne), Trim(input.partTwo))) {
        prompter.ShowWarning(NumberNotInStockText);
        out.focus = ProcessingField::PartOne;
        return out;
    }
    const LoginContext& login = p_.aftercare.login;
    if (login.IsKeyLogin()) {
        if (login.KeyState != "1" && login.KeyState != "2") {
            prompter.ShowSystemWarning("对不起，您的ukey没有激活，现在不能进行开票！");
            return out;
        }
        // A key user without a keyReady callback cannot issue.
        if (!p_.keyReady || !p_.keyReady())
            return out;
    }
    out = ScarletReceipt(input);
    // One red-letter invoice per window.
    issued_ = true;  // one red-letter invoice per window
    out.issued = true;
    return out;
}

InvoiceRecord ReceiptProcessing::LoadCommonReceipt(const RedLetterInput& input)
{
    main_.SetText(0, "KPJL_LSH", RecordPlaceholder);
    // The @…@ values are placeholders in the record sent to the exchange.
    main_.SetText(0, "JD_FP_DM", "@JDDM@");
    main_.SetText(0, "JD_FP_HM", "@JDHM@");
    main_.SetText(0, "KP_RQ", "@KP_RQ@");
    main_.SetText(0, "FWM", "@FWM@");
    main_.SetText(0, "CXM", "@CXM@");
    main_.SetText(0, "KPR", input.drawer);
    main_.SetText(0, "YS_FP_DM", Trim(input.partOne));
    main_.SetText(0, "YS_FP_HM", Trim(input.partTwo));
    main_.SetText(0, "FPZT", "3");
    // The red-letter invoice carries the target's amount negated, in both figures and capitals.
    main_.SetText(0, "JEXX", PlainFen(-target_.JEXX));
    main_.SetText(0, "JEDX", CapitalsOf(-target_.JEXX));
    return RecordFromRow(main_, 0);
}

std::string ReceiptProcessing::SignSourceOf(const InvoiceRecord& record) const
{
    const LoginContext& login = p_.aftercare.login;
    return RedLetterSignSource(record, login.NSRLSH, login.ServerDate, login.SWJG_DM);
}

ProcessingOutcome ReceiptProcessing::InvalidReceipt(const std::string& reason)
{
    ProcessingOutcome out;
    const VoidRequest request{kindCode_, machineCode_, machineNumber_, reason, kind_.voidFailureLogged};
    out.result = AftercareExchange(p_).Void(request);
    // Only a failed local check keeps the window open; every other result closes it, and only Done
    // changes the target's status.
    out.closeWindow = out.result != ProcessingResult::Invalid;
    out.statusChanged = out.result == ProcessingResult::Done;
    return out;
}

ProcessingOutcome ReceiptProcessing::ScarletReceipt(const RedLetterInput& input)
{
    const InvoiceRecord record = LoadCommonReceipt(input);
    const RedLetterResult result =
        AftercareExchange(p_).RedLetter({kindCode_, main_, detail_, SignSourceOf(record)});
    // Any result other than Done returns only that result, with statusChanged false.
    if (result.result != ProcessingResult::Done)
        return Failed(result.result);
    return Issued(result.main, result.detail, result.kpjlLsh);
}

ProcessingOutcome ReceiptProcessing::Failed(ProcessingResult result)
{
    ProcessingOutcome out;
    out.result = result;
    return out;
}

ProcessingOutcome ReceiptProcessing::Issued(const DataSet& main, const DataSet& detail, const std::string& kpjlLsh)
{
    ProcessingOutcome out;
    out.result = ProcessingResult::Done;
    out.statusChanged = true;
    out.kpjlLsh = kpjlLsh;
    const InvoiceKind& kind = *FindKind(kindCode_);
    try {
        const InvoiceRecord issued = RecordFromRow(main, 0);
        // The window's datasets now hold the stored invoice, as ProcessingOutcome promises for
        // Main() and Detail().
        main_ = main;
        detail_ = detail;
        // The key first: a key that missed an invoice the bureau holds stays wrong, while a stock
        // picture that failed to drop the NO. only meets the bureau's refusal. The red-letter
        // invoice is stored whatever the key says; a refusal only deactivates the key.
        const AftercarePorts& a = p_.aftercare;
        KeyRecordsDue(a.store, p_.keys, a.login, a.prompter, a.log).Write();
        p_.session.ConsumeNumber(kindCode_, issued.YS_FP_DM, issued.YS_FP_HM);
        out.issuedView.codeLabel += issued.JD_FP_DM;
        out.issuedView.numberLabel += issued.JD_FP_HM;
        ShowCodes(issued.FWM, issued.CXM, out.issuedView.codes);
        out.issuedView.codeText = issued.FWM;
        out.printed = p_.printer.PrintIssuedInvoice(kind, kpjlLsh);
        Line(std::string(kind_.successText));
    } catch (const std::exception& e) {
        Line(std::string(kind_.failureText));
        Fault(e.what());
    }
    return out;
}

} // namespace kvnt
