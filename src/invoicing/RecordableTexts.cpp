/*
 * Finds the first typed text of an invoice draft that the offline key record cannot carry. It
 * walks the draft's page layout in page order: payer fields, head fields, the columns of each
 * checked line, sum fields, foot fields, and then either the toolbar drawer or the insurance
 * extras. Each text goes to KeyRecordTextFlaw. The first flaw becomes a FieldRefusal whose message
 * names the field by its caption and whose field and line tell the caller what to focus.
 */
#include "invoicing/RecordableTexts.h"

#include "invoicing/PageFields.h"
#include "taxkey/KeyInvoiceRecord.h"

#include <string>
#include <vector>

namespace kvnt {
namespace {

// The caption as a warning names the field: "备    注" is [备注].
std::string Named(std::string caption)
{
    std::erase(caption, ' ');
    return caption;
}

std::optional<FieldRefusal> Refusal(const std::string& text, const std::string& caption, DraftField field,
                                    int line = -1)
{
    // atEnd chooses between the "may not end with" and "may not contain" wordings; the offending
    // characters are quoted in Chinese quotation marks.
    const std::optional<KeyTextFlaw> flaw = KeyRecordTextFlaw(text);
    if (!flaw)
        return std::nullopt;
    const std::string what = "“" + flaw->characters + "”";
    return FieldRefusal{"[" + Named(caption) + "]" + (flaw->atEnd ? "不能以" + what + "结尾" : "不能含有" + what) +
                            "，请重新输入！",
                        field, line};
}

bool Typed(const PageField& field)
{
    // Fields without a draft member are skipped before the member pointer is dereferenced. Money
    // and digit-filtered fields, and any kind other than edit, combo or memo, are not checked.
    return field.draft && field.filter != FieldFilter::Money && field.filter != FieldFilter::Digits &&
           (field.kind == FieldKind::Edit || field.kind == FieldKind::Combo || field.kind == FieldKind::Memo);
}

bool Typed(const LineColumn& column)
{
    // Of the line columns, only text and nature roles are checked.
    return column.draft && (column.role == LineRole::Text || column.role == LineRole::Nature);
}

} // namespace

std::optional<FieldRefusal> RefuseUnrecordableText(const InvoiceDraft& draft)
{
    const PageFields& page = PageOfKind(draft.FPZL_DM);
    auto check = [&draft](const std::vector<PageField>& fields) -> std::optional<FieldRefusal> {
        for (const PageField& f : fields)
            if (Typed(f))
                if (auto refused = Refusal(draft.*f.draft, f.caption, FieldOfDraftMember(f.draft)))
                    return refused;
        return std::nullopt;
    };
    if (auto refused = check({page.payerName, page.payerId}))
        return refused;
    if (auto refused = check(page.headFields))
        return refused;
    for (std::size_t i = 0; i < draft.lines.size(); ++i) {
        // Unchecked lines are skipped, but the refusal's line is still the 0-based index into
        // draft.lines, so it counts unchecked lines too.
        if (!draft.lines[i].checked)
            continue;
        for (const LineColumn& column : page.columns)
            if (Typed(column))
                if (auto refused = Refusal(draft.lines[i].*column.draft, column.caption,
                                           FieldOfLineMember(column.draft), static_cast<int>(i)))
                    return refused;
    }
    if (auto refused = check(page.sumFields))
        return refused;
    if (auto refused = check(page.footFields))
        return refused;
    // The last group depends on the page: the toolbar drawer field alone, or the insurance extra
    // fields.
    return check(page.usesToolbarDrawer ? std::vector<PageField>{ToolbarDrawerField()} : InsuranceExtraFields());
}

} // namespace kvnt
