/*
 * Issues invoices offline through the tax key and keeps their local rows. Issue validates the
 * draft, takes a record serial from the key and builds the key's record, with its signature and
 * derived codes. It hands the record to the key and, once the key accepts, stores the main and
 * detail rows in one transaction, then shows and prints the invoice. Differences between kinds
 * come from a rules table looked up by family. StoreOfflineInvoicesMissingLocally stores, through
 * the same path, records the key holds that the local main table lacks.
 */
#include "invoicing/OfflineIssuing.h"

#include "ca/CaFunctions.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/FaultPoint.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "printing/InvoicePrinter.h"
#include "invoicing/PageInput.h"
#include "taxkey/CodeScrambler.h"
#include "taxkey/KeyInvoiceRecord.h"
#include "taxkey/KeyTexts.h"
#include "taxkey/TaxKey.h"
#include "values/DateText.h"

#include <stdexcept>

namespace kvnt {
namespace {

// The key's whole time: any width but 0, 8 and 10.
constexpr int WholeKeyTime = 17;
constexpr const char* IllegalCharacterText = "发现非法字符：";

// Where the kinds differ offline.
struct OfflineKindRules {
    KindFamily family;
    const char* buildFailure;  // information line when the record cannot be made
    const char* buildLogKey;
    const char* storeLogKey;   // when the local store fails
    bool areaByKind;           // real estate: the area goes into the column of the area kind, "0" in the other
    bool disabledAfterIssue;   // insurance: the issue button waits for "  清 除 输 入 "
    bool insuranceAmounts;     // DSCCS_JE and ZNJ_JE as typed; "0" for the other kinds
    bool blankCorrection;      // 原错误发票代码, 原错误发票号码 and 作废原因 hold one blank each
};

const OfflineKindRules& OfflineRulesOf(const InvoiceKind& kind)
{
    // One row per family; a kind whose family has no row cannot be issued offline, and
    // OfflineRulesOf throws for it.
    static const OfflineKindRules rules[] = {
        {KindFamily::General, "★通用发票离线开票失败！  --", "tyfwyUnit", "PTUnit", false, false, false, true},
        {KindFamily::Construction, "★建筑业发票离线开票失败！  --", "PTUnit", "JZYUnit", false, false, false, false},
        {KindFamily::RealEstate, "★销售不动产发票离线开票失败！  --", "PTUnit", "JZYUnit", true, false, false, false},
        {KindFamily::Insurance, "★澜州省保险业统一网络发票离线开票失败！  --", "PTUnit", "bxyOffUnit", false, true, true,
         false},
    };
    for (const OfflineKindRules& r : rules)
        if (r.family == kind.family)
            return r;
    throw std::invalid_argument("no offline issuing for kind " + std::string(kind.code));
}


// A text the record or the upload document could not carry would keep the invoice from ever
// reaching the bureau: it is refused before anything goes into the key. The typed texts were
// checked with the page; this stops what came from elsewhere (the key's advert, the names).
void CheckUploadable(const std::string& value, Prompter& prompter)
{
    if (!KeyRecordTextFlaw(value))
        return;
    prompter.ShowWarning(IllegalCharacterText + value);
    throw std::invalid_argument(IllegalCharacterText + value);
}

// An amount field of the page as the record carries it: "0" when blank.
std::string AmountOrZero(const std::string& typed)
{
    // Blank or all-space input gives "0"; anything else goes through FenOrZero and FormatFen.
    return Trim(typed).empty() ? "0" : FormatFen(FenOrZero(typed));
}

std::string NewDetailSerial(LocalStore& store, ErrorLog& log, const InvoiceKind& kind)
{
    // Draws the next serial of the kind's local detail table; an empty serial stops the build or
    // the store with StoreError instead of writing a row without one.
    const std::string serial = getnsrlsh(store, log, std::string(kind.localDetailTable));
    if (serial.empty())
        throw StoreError("本地明细流水号无法取得");
    return serial;
}

const InvoiceKind& IssuableKind(const std::string& code)
{
    const InvoiceKind* kind = FindKind(code);
    if (!kind || !kind->Issuable())
        throw KeyTextError("离线开票信息的发票种类不正确：" + code);
    return *kind;
}

// The local rows of an invoice the key holds: the main row with the key's values, the detail rows
// with serials drawn anew.
void LocalRowsOf(const KeyInvoiceRecord& r, LocalStore& store, ErrorLog& log, DataSet& main, DataSet& detail)
{
    const InvoiceKind& kind = IssuableKind(r.FPZL_DM);
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(kind));
    const std::size_t row = main.AppendRow();
    // The key's main values are copied first, and the fixed pairs below then overwrite their
    // columns.
    for (std::size_t i = 0; i < KeyInvoiceRecord::MainFields.size(); ++i)
        main.SetText(row, KeyInvoiceRecord::MainFields[i], r.main[i]);
    const std::pair<const char*, std::string> fixed[] = {
        {"FPZL_DM", r.FPZL_DM},   {"YS_FP_DM", r.YS_FP_DM},          {"YS_FP_HM", r.YS_FP_HM},
        {"JMM", r.JMM},           {"JD_FP_DM", r.JD_FP_DM},          {"JD_FP_HM", r.JD_FP_HM},
        {"FWM", r.FWM},           {"CXM", r.CXM},                    {"JEXX", PlainFen(std::stoll(r.fen))},
        {"KP_RQ", DashedDate(r.date)}, {"JZ_RQ", DashedDate(r.date)}, {"ZSQK", "1"},
        {"DYCS", "1"}};
    for (const auto& [name, value] : fixed)
        main.SetText(row, name, value);
    if (OfflineRulesOf(kind).blankCorrection)
        for (const char* name : {"YCW_FP_DM", "YCW_FP_HM", "ZF_YY"})
            main.SetText(row, name, " ");
    const std::vector<std::string>& fields = KeyLineFields(r.FPZL_DM);
    for (const std::vector<std::string>& line : r.lines) {
        // Each key line must have as many values as the kind's key line fields, which are paired
        // with them by position.
        if (line.size() != fields.size())
            throw KeyTextError("离线开票明细的字段数不正确");
        const std::size_t at = detail.AppendRow();
        for (std::size_t i = 0; i < fields.size(); ++i)
            detail.SetText(at, fields[i], line[i]);
        // The detail serial carried in the key's line is replaced by one drawn now, while KPJL_LSH
        // ties each line to the record's serial.
        detail.SetText(at, "KPJLMX_LSH", NewDetailSerial(store, log, kind));
        detail.SetText(at, "KPJL_LSH", r.KPJL_LSH());
    }
}

// The local rows and the invoice stored: one commit, the detail serials drawn inside it.
StoredInvoice StoreLocalRows(LocalStore& store, ErrorLog& log, const KeyInvoiceRecord& record, DataSet& main,
                             DataSet& detail)
{
    // Commit is reached only when building the rows and storing the invoice both succeed, and the
    // detail serials are drawn inside the same transaction.
    LocalStore::Transaction tx(store);
    LocalRowsOf(record, store, log, main, detail);
    // No journal id: an offline invoice has no journal entry.
    const StoredInvoice stored = StoreIssuedInvoice(store, IssuableKind(record.FPZL_DM), main, detail, std::nullopt);
    tx.Commit();
    return stored;
}

} // namespace

std::string AdvertItemOf(const std::string& kindCode)
{
    static const std::pair<const char*, const char*> items[] = {
        {kind::General, "2"}, {kind::Construction, "3"}, {kind::RealEstate, "4"},
        {kind::InsuranceTwoPart, "9"}, {kind::InsuranceOnePart, "10"}};
    for (const auto& [code, item] : items)
        if (kindCode == code)
            return item;
    return {};
}

void getAddInfoFromHard(KeyInvoiceRecord& record, const std::string& keyCodes)
{
    // Replaces the four codes the record was built with by those the key reports, so the stored
    // rows carry the key's values.
    const KeyCodes codes = ReadKeyCodes(keyCodes);
    record.FWM = codes.FWM;
    record.CXM = codes.CXM;
    record.JD_FP_DM = codes.JD_FP_DM;
    record.JD_FP_HM = codes.JD_FP_HM;
}

StoredInvoice StoreOfflineInvoice(LocalStore& store, ErrorLog& log, const KeyInvoiceRecord& record)
{
    DataSet main, detail;
    return StoreLocalRows(store, log, record, main, detail);
}

int StoreOfflineInvoicesMissingLocally(TaxKey& key, const LoginContext& login, LocalStore& store, ErrorLog& log)
{
    int stored = 0;
    try {
        // Nothing is done unless the key reports unuploaded offline issuing, the login has offline
        // issuing pending, and getWscLSH returns true.
        if (!key.haveOffWscKp() || !login.OfflinePending || !key.getWscLSH())
            return 0;
        for (const std::string& serial : key.RecordSerials()) {
            // A serial already present as 开票记录流水号 in the local main table is skipped, so a rerun
            // does not store it again.
            if (!store.Query("SELECT 1 FROM 网络发票开票记录主表 WHERE 开票记录流水号=:A", {{":A", serial}}).empty())
                continue;
            try {
                const std::string text = key.getWscKp(serial);
                if (!text.empty())
                    stored += StoreOfflineInvoice(store, log, ReadKeyInvoiceRecord(text)).written;
            } catch (const std::exception& e) {
                // One serial's failure is logged with its serial, and the loop goes on with the
                // next serial.
                log.Write("OFFlineUnit", serial + "：" + e.what(), "离线发票补存本地失败：");
            }
        }
    } catch (const std::exception& e) {
        // A failure outside the per-serial step ends the scan, but the count stored so far is
        // still returned.
        log.Write("OFFlineUnit", e.what(), "离线发票补存本地失败：");
    }
    return stored;
}

// ---- the transaction ---------------------------------------------------------------------

void OfflineIssuingTransaction::Line(const std::string& text) const
{
    p_.prompter.InfoLine(text + DateTimeText(p_.clock.Now()));
}

OfflineCodes OfflineIssuingTransaction::setAddInfoToHard(const KeyInvoiceRecord& record, const std::string& amountText)
{
    OfflineCodes codes;
    // Runs one step and logs a failure under WORD instead of passing it on, so a failing inner
    // code stays default-constructed while the others are still derived.
    auto derive = [&](const char* word, auto&& step) {
        try {
            step();
        } catch (const std::exception& e) {
            p_.log.Write(word, e.what());
        }
    };
    derive("四码", [&] {
        const std::string keyDate = p_.key.getUkeyTime(0);
        DerivedCode code, number, query;
        derive("电子代码", [&] { code = electronicCode(keyDate, p_.key.getValue("7"), record.JMM, record.YS_FP_DM); });
        derive("电子号码", [&] { number = electronicNumber(record.YS_FP_HM); });
        derive("查询码", [&] { query = queryCode(p_.key.getUkeyTime(WholeKeyTime), p_.key.getUID()); });
        codes.JD_FP_DM = code.code;
        codes.JD_FP_HM = number.code;
        codes.CXM = query.code;
        // A failure here, or in reading the key date, is caught by the outer 四码 step, so the
        // returned codes may be partly or wholly left at their defaults.
        const std::string digits = antiCounterfeitDigits(record.YS_FP_DM, record.YS_FP_HM, code, number, query,
                                                         p_.login.SWJG_DM, keyDate);
        codes.FWM = antiCounterfeitCode(record.main[5], record.main[3], amountText, digits, record.FPZL_DM);
    });
    return codes;
}

KeyInvoiceRecord OfflineIssuingTransaction::BuildKeyRecord(const InvoiceDraft& draft, const std::string& serial,
                                                           const std::string& advert)
{
    const InvoiceKind& kind = IssuableKind(draft.FPZL_DM);
    const OfflineKindRules& rules = OfflineRulesOf(kind);
    InvoiceDraft page = draft;
    // The page copy trims the printed code and pads the number before the record values are drawn
    // from it.
    page.YS_FP_DM = Trim(draft.YS_FP_DM);
    page.YS_FP_HM = PaddedNumberPart(draft.YS_FP_HM);
    InvoiceRecord values = DraftRecord(page, p_.login, advert);
    values.JZ_RQ = CompactDate(p_.login.ServerDate);

    KeyInvoiceRecord r;
    r.FPZL_DM = values.FPZL_DM;
    r.YS_FP_DM = values.YS_FP_DM;
    r.YS_FP_HM = values.YS_FP_HM;
    r.JMM = values.JMM;
    r.fen = std::to_string(values.JEXX);
    r.date = values.JZ_RQ;

    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(kind));
    AppendRecord(main, values);
    // The values pass through a dataset, so the key record holds each main field as the dataset
    // formats it; the first field is then replaced by the key's record serial.
    for (std::size_t i = 0; i < r.main.size(); ++i)
        r.main[i] = main.Text(0, KeyInvoiceRecord::MainFields[i]);
    r.main[0] = serial;
    // Only insurance keeps the typed amounts; the other families write "0" whatever was typed.
    r.Main("DSCCS_JE") = rules.insuranceAmounts ? AmountOrZero(draft.DSCCS_JE) : "0";
    r.Main("ZNJ_JE") = rules.insuranceAmounts ? AmountOrZero(draft.ZNJ_JE) : "0";
    for (InvoiceDetailLine line : DetailLinesOf(page)) {
        line.KPJLMX_LSH = NewDetailSerial(p_.store, p_.log, kind);
        line.KPJL_LSH = serial;
        // For real estate with MJ_BJ "1", an area of 120 in JZMJ moves to TNMJ and JZMJ becomes
        // "0"; otherwise TNMJ is "0" and JZMJ stays.
        if (rules.areaByKind && page.MJ_BJ == "1") {
            line.TNMJ = line.JZMJ;
            line.JZMJ = "0";
        } else if (rules.areaByKind) {
            line.TNMJ = "0";
        }
        // The line is written to the detail dataset, and its values are read back in the order of
        // the kind's key line fields to form the key's line.
        const std::size_t row = AppendLine(detail, kind, line);
        std::vector<std::string> fields;
        for (const std::string& name : KeyLineFields(r.FPZL_DM))
            fields.push_back(detail.Text(row, name));
        r.lines.push_back(std::move(fields));
    }
    // Every main and line value is checked before signing, so a refused text throws before
    // anything is written to the key.
    for (const std::string& value : r.main)
        CheckUploadable(value, p_.prompter);
    for (const auto& line : r.lines)
        for (const std::string& value : line)
            CheckUploadable(value, p_.prompter);

    r.signedText = SignSource(values);
    r.signature = p_.ca.CaSign(r.signedText);
    r.issuer = p_.ca.CaIssuer();
    // An empty signature or issuer fails the build, and the codes are derived only after a
    // signature has been made.
    if (r.signature.empty() || r.issuer.empty())
        throw std::runtime_error("CA签名失败");
    const OfflineCodes codes = setAddInfoToHard(r, FormatFen(values.JEXX));
    r.FWM = codes.FWM;
    r.CXM = codes.CXM;
    r.JD_FP_DM = codes.JD_FP_DM;
    r.JD_FP_HM = codes.JD_FP_HM;
    return r;
}

IssueOutcome OfflineIssuingTransaction::Issue(const InvoiceDraft& draft, const OfflineKindLimits& limits,
                                              const std::string& advert, const ShowIssuedFn& show)
{
    const InvoiceKind* kind = FindKind(draft.FPZL_DM);
    if (!kind || !kind->Issuable()) {
        ShowNotOpened(p_.prompter);
        return {};
    }
    IssueOutcome checked = ValidateOfflineDraft(draft, limits, p_.prompter);
    // Any validation result other than Issued is reported as Invalid, keeping the validator's
    // other outcome fields.
    if (checked.result != IssueResult::Issued) {
        checked.result = IssueResult::Invalid;
        return checked;
    }
    const OfflineKindRules& rules = OfflineRulesOf(*kind);
    IssueOutcome out;
    out.result = IssueResult::NotSent;
    out.joinedNumber = checked.joinedNumber;
    KeyInvoiceRecord record;
    try {
        // Until the key accepts, the outcome stays NotSent. A failure to get a serial, build the
        // record or hand it to the key shows the family's failure line and logs under its build
        // key.
        const std::string serial = p_.key.nextRecordSerial();
        if (serial.empty())
            throw std::runtime_error("ukey开票流水号无法取得");
        record = BuildKeyRecord(draft, serial, advert);
        p_.key.lxkp(WriteKeyInvoiceRecord(record));
    } catch (const std::exception& e) {
        Line(rules.buildFailure);
        p_.log.Write(rules.buildLogKey, e.what());
        return out;
    }
    // After lxkp returns, the key's issue flag decides acceptance: anything but "1" is Refused,
    // and nothing is stored.
    if (p_.key.IssueFlag() != "1") {
        out.result = IssueResult::Refused;  // the key has said why
        return out;
    }
    FaultPoint("after-key");

    DataSet main, detail;
    StoredInvoice stored;
    try {
        getAddInfoFromHard(record, p_.key.LastKeyCodes());
        // From here on the key holds the invoice, so a store failure returns StoreFailed with the
        // invoice in the key but not in the local store.
        stored = StoreLocalRows(p_.store, p_.log, record, main, detail);
    } catch (const std::exception& e) {
        Line("★保存本地发票信息失败！  --");
        p_.log.Write(rules.storeLogKey, e.what());
        p_.prompter.ShowWarning("开票失败！");
        out.result = IssueResult::StoreFailed;
        return out;
    }
    out.result = IssueResult::Issued;
    out.issued = RecordFromRow(main, 0);
    for (std::size_t row = 0; row < detail.RowCount(); ++row)
        out.lines.push_back(LineFromRow(detail, *kind, row));
    // The result is already Issued before showing and printing; a failure there is logged under
    // the store key and warned about, and it sets sent but keeps Issued.
    out.sent = rules.disabledAfterIssue;
    try {
        if (show)
            show(out);
        out.printed = p_.printer.PrintIssuedInvoice(*kind, stored.kpjlLsh);
        Line("★开票成功！  --");
    } catch (const std::exception& e) {
        p_.log.Write(rules.storeLogKey, e.what());
        p_.prompter.ShowWarning("开票异常！");
        out.sent = true;
    }
    return out;
}

} // namespace kvnt
