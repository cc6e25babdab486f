/*
 * Keeps the user's customer and item lists in one local table each, reading entries as maps from
 * column name to text and writing them back with an upsert keyed on the first column. TableOf
 * picks the table for a Catalogue's kind, and Select builds every read from it. Check trims an
 * entry and validates it against the issuing pages' own field limits and filters, and Save then
 * writes it and reports whether its code was new. The item amount is the one column whose stored
 * name and form differ: entries carry it as yuan text, while the table holds whole fen under
 * AmountInFen.
 */
#include "invoicing/Catalogue.h"

#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "values/InvoiceKind.h"
#include "values/Money.h"

#include <algorithm>
#include <climits>

namespace kvnt {
namespace {

using namespace catalogue;

// Lengths here are compared with CharCount of the trimmed text, not with its byte size.
constexpr std::size_t CodeChars = 20;
constexpr std::size_t NotesChars = 255;
// The amount is kept in whole fen in a column of its own name.
constexpr const char* AmountInFen = "默认金额分";

// The order of columns fixes the order Select fills an entry, the key Save conflicts on and the
// numbering of Save's parameters.
struct Table {
    const char* name;
    std::vector<std::string> columns;  // code first
};

// Both tables are built once, on first use; any kind other than Customers gets the items table.
const Table& TableOf(CatalogueKind kind)
{
    static const Table customers{"客户信息表", {CustomerCode, PayerName, PayerId, Notes}};
    static const Table items{"项目信息表", {ItemCode, KindCode, Industry, DetailedIndustry, ItemText, Amount}};
    return kind == CatalogueKind::Customers ? customers : items;
}

// Only the amount is stored under another name; every other column keeps its own.
std::string StoredName(const std::string& column)
{
    return column == Amount ? AmountInFen : column;
}

// An absent column reads as "", so the checks and Save treat missing and blank alike.
std::string Value(const CatalogueEntry& entry, const std::string& column)
{
    const auto at = entry.find(column);
    return at == entry.end() ? std::string() : at->second;
}

// A text of at most `chars` characters that the field's key filter lets through whole; what is
// wrong with it, or "".
std::string CheckText(const std::string& text, const std::string& caption, std::size_t chars, FieldFilter filter,
                      bool required)
{
    // The checks run in this order and the first failure is returned; an empty optional text skips
    // straight to the length and filter checks, which it passes.
    if (required && text.empty())
        return caption + "不能为空";
    if (CharCount(text) > chars)
        return caption + "不能超过" + std::to_string(chars) + "个字：" + text;
    // The filter must leave the text unchanged, so any character it would drop refuses the whole
    // text instead of being removed.
    if (FilterText(filter, text) != text)
        return caption + "含有不能输入的字符：" + text;
    return {};
}

// What every issuing page lets a payer's name be: the shortest of their payer fields.
std::size_t PayerNameChars()
{
    // Starting from SIZE_MAX, this returns SIZE_MAX when every page is Empty, so the name's length
    // check can then never fail; pages allowing 100 and 80 give 80.
    std::size_t chars = SIZE_MAX;
    for (const PageFields& page : IssuingPages())
        if (page.type != PageType::Empty)
            chars = std::min(chars, static_cast<std::size_t>(page.payerName.maxLength));
    return chars;
}

// Takes the first column of the kind's page with that role, or nullptr when none has it.
const LineColumn* ColumnWithRole(const std::string& kindCode, LineRole role)
{
    const PageFields& page = PageOfKind(kindCode);
    const auto column =
        std::find_if(page.columns.begin(), page.columns.end(), [role](const LineColumn& c) { return c.role == role; });
    return column == page.columns.end() ? nullptr : &*column;
}

// The payer id's length and filter come from the first issuing page only.
const PageField& PayerIdField()
{
    return IssuingPages().front().payerId;
}

} // namespace

// Only a reference to the store is kept, so the store must outlive the catalogue.
Catalogue::Catalogue(LocalStore& store, CatalogueKind kind) : store_(store), kind_(kind) {}

const char* Catalogue::TableName() const
{
    return TableOf(kind_).name;
}

const std::vector<std::string>& Catalogue::Columns() const
{
    return TableOf(kind_).columns;
}

bool Catalogue::Available()
{
    return store_.TableExists(TableOf(kind_).name);
}

std::vector<CatalogueEntry> Catalogue::Entries()
{
    return Select("", {});
}

std::optional<CatalogueEntry> Catalogue::Find(const std::string& code)
{
    // The code is bound as a parameter; the first row of the ordered result is returned.
    std::vector<CatalogueEntry> found = Select(" WHERE " + Columns().front() + " = :code", {{":code", code}});
    if (found.empty())
        return std::nullopt;
    return std::move(found.front());
}

// `where` is pasted between the table name and ORDER BY, so it must be empty or begin with a
// space; rows come back ordered by code.
std::vector<CatalogueEntry> Catalogue::Select(const std::string& where, const StoreParams& params)
{
    const Table& table = TableOf(kind_);
    std::vector<CatalogueEntry> entries;
    for (const StoreRow& row : store_.Query(std::string("SELECT * FROM ") + table.name + where + " ORDER BY " +
                                                table.columns.front(),
                                            params)) {
        CatalogueEntry entry;
        for (const std::string& column : table.columns) {
            // A NULL fen amount reads as "", any other as the PlainFen text of its integer.
            if (column == Amount)
                entry[column] = row.IsNull(AmountInFen) ? std::string() : PlainFen(row.Integer(AmountInFen));
            else
                entry[column] = row.Text(column);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string Catalogue::Check(CatalogueEntry& entry)
{
    // Trimming is done in place, so the caller's entry stays trimmed even when it is refused.
    for (auto& [column, text] : entry)
        text = Trim(text);
    const std::string code = Value(entry, Columns().front());
    // The code is required in both kinds: at most CodeChars characters that the NoMarkup filter
    // leaves unchanged.
    if (const std::string wrong = CheckText(code, Columns().front(), CodeChars, FieldFilter::NoMarkup, true);
        !wrong.empty())
        return wrong;
    return kind_ == CatalogueKind::Customers ? CheckCustomer(entry) : CheckItem(entry);
}

std::string Catalogue::CheckCustomer(CatalogueEntry& entry)
{
    const PageField& id = PayerIdField();
    // All three texts are checked before the loop looks at the results, because the list is built
    // first; the name's message wins over the id's, the id's over the notes'.
    for (const std::string& wrong :
         {CheckText(Value(entry, PayerName), PayerName, PayerNameChars(), FieldFilter::NoMarkup, true),
          CheckText(Value(entry, PayerId), PayerId, static_cast<std::size_t>(id.maxLength), id.filter, true),
          CheckText(Value(entry, Notes), Notes, NotesChars, FieldFilter::None, false)})
        if (!wrong.empty())
            return wrong;
    return {};
}

std::string Catalogue::CheckItem(CatalogueEntry& entry)
{
    const std::string kindCode = Value(entry, KindCode);
    const InvoiceKind* kind = FindKind(kindCode);
    // The kind code must name a known kind that can be issued before any of the kind's page
    // columns are looked up.
    if (!kind || !kind->Issuable())
        return "发票种类代码不是可以开具的发票种类：" + kindCode;
    const LineColumn* column = ItemColumnOf(kindCode);
    if (!column)
        return std::string(kind->name) + "的明细行没有项目一列";
    const std::string text = Value(entry, ItemText);
    if (const std::string wrong = CheckText(text, ItemText, static_cast<std::size_t>(column->maxLength),
                                            column->filter, true);
        !wrong.empty())
        return wrong;
    // Industries are allowed only for kinds whose fixedJmm is empty.
    if (const std::string wrong = CheckIndustry(entry, kind->fixedJmm.empty()); !wrong.empty())
        return wrong;
    const std::string amount = Value(entry, Amount);
    // A blank amount is allowed and is saved as NULL.
    if (amount.empty())
        return {};
    // As the line's amount field takes it: digits and a point, at most two decimals.
    const LineColumn* amountColumn = ColumnWithRole(kindCode, LineRole::Amount);
    const std::size_t point = amount.find('.');
    const std::optional<Fen> fen = ParseFen(amount);
    // Refused for characters the Money filter drops, any space, text ParseFen cannot read, more
    // characters than the amount column allows, or more than two decimals: "12.345" has its point
    // at 2 and 6-2-1 = 3 decimals, so it is refused.
    if (FilterText(FieldFilter::Money, amount) != amount || amount.find(' ') != std::string::npos || !fen ||
        amount.size() > static_cast<std::size_t>(amountColumn->maxLength) ||
        (point != std::string::npos && amount.size() - point - 1 > 2))
        return "默认金额不是以元为单位、最多两位小数的金额：" + amount;
    // The amount is rewritten in the PlainFen form of its fen, the same form Select gives back.
    entry[Amount] = PlainFen(*fen);
    return {};
}

// Only the kinds whose tax item code is an industry's have industries on their page.
std::string Catalogue::CheckIndustry(const CatalogueEntry& entry, bool hasIndustries)
{
    const std::string industry = Value(entry, Industry);
    const std::string detail = Value(entry, DetailedIndustry);
    // Both blank is always accepted, even for kinds without industries.
    if (industry.empty() && detail.empty())
        return {};
    if (!hasIndustries)
        return "这种发票没有行业，行业代码和细化行业代码应为空";
    if (industry.empty() || detail.empty())
        return "行业代码和细化行业代码须同时填写";
    // The pair is known only when the detailed industry exists under that industry key and the key
    // is also in the industry table.
    const bool known = !store_.Query("SELECT 1 FROM 行业明细表 d JOIN 行业代码表 i ON i.行业代码 = d.行业标记"
                                     " WHERE d.行业标记 = :A AND d.行业代码 = :B",
                                     {{":A", industry}, {":B", detail}})
                            .empty();
    return known ? std::string() : "没有这个行业：" + industry + "/" + detail;
}

bool Catalogue::Save(const CatalogueEntry& entry)
{
    const Table& table = TableOf(kind_);
    const std::string& key = table.columns.front();
    // Whether the code is new is decided by this lookup before the upsert, not by the write
    // itself.
    const bool added =
        store_.Query(std::string("SELECT 1 FROM ") + table.name + " WHERE " + key + " = :code",
                     {{":code", Value(entry, key)}})
            .empty();
    std::string names, values, updates;
    StoreParams params;
    // Column i is bound to :vi; for the customers the names come out as 客户代码,付款方名称,付款方证件号码,备注 and
    // the updates as 付款方名称 = excluded.付款方名称 and so on, leaving out the key at i = 0.
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        const std::string& column = table.columns[i];
        const std::string stored = StoredName(column);
        const std::string param = ":v" + std::to_string(i);
        names += (i ? "," : "") + stored;
        values += (i ? "," : "") + param;
        // The first update is column 1, hence the comma only from i > 1.
        if (i > 0)
            updates += (i > 1 ? "," : "") + stored + " = excluded." + stored;
        const std::string text = Value(entry, column);
        if (column == Amount)
            params.emplace_back(param, text.empty() ? StoreValue{} : StoreValue{FenOrZero(text)});
        else
            params.emplace_back(param, text);
    }
    store_.Exec(std::string("INSERT INTO ") + table.name + "(" + names + ") VALUES(" + values + ") ON CONFLICT(" +
                    key + ") DO UPDATE SET " + updates,
                params);
    return added;
}

// The item's text goes in the column of the page that has the Text role.
const LineColumn* ItemColumnOf(const std::string& kindCode)
{
    return ColumnWithRole(kindCode, LineRole::Text);
}

} // namespace kvnt
