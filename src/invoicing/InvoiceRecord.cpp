/*
 * Describes the invoice main record and each family's detail lines as tables of fields. Each field
 * carries its packet name, its local column, a type, a width, a pointer to the record member and a
 * mask of the families whose local table stores it. Generic templates walk a table to build
 * DataSet columns, copy records into and out of DataSet rows, read local store rows and insert
 * rows into the local tables. DetailFields chooses the line table by the kind's family, so every
 * line operation depends on the kind passed.
 */
#include "invoicing/InvoiceRecord.h"

#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "values/InvoiceKind.h"
#include "invoicing/Stock.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

namespace kvnt {
namespace {

// Builds one callable out of several lambdas, so std::visit can handle each alternative of a
// field's member pointer.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;  // clang does not deduce aggregates yet

// The family enum values are used as bit flags; InsertFields tests storedFor & family.
constexpr unsigned Bits(KindFamily f)
{
    return static_cast<unsigned>(f);
}
constexpr unsigned AllKinds = Bits(KindFamily::General) | Bits(KindFamily::Construction) |
                              Bits(KindFamily::RealEstate) | Bits(KindFamily::Insurance);
constexpr unsigned ConstructionOnly = Bits(KindFamily::Construction);
constexpr unsigned InsuranceOnly = Bits(KindFamily::Insurance);
// Every family but construction stores remarks.
constexpr unsigned WithRemarks = AllKinds & ~ConstructionOnly;

using R = InvoiceRecord;
using L = InvoiceDetailLine;
// Short names keep the field tables below readable.
constexpr FieldType T = FieldType::Text;
constexpr FieldType F = FieldType::Float;
constexpr FieldType I = FieldType::Integer;

// Fields without a local column travel in packets only.
const std::array<MainField, 47> Main{{
    {"KPJL_LSH", "开票记录流水号", T, 15, &R::KPJL_LSH, AllKinds},
    {"FPZL_DM", "发票种类代码", T, 7, &R::FPZL_DM, AllKinds},
    {"YS_FP_DM", "印刷发票代码", T, 12, &R::YS_FP_DM, AllKinds},
    {"YS_FP_HM", "印刷发票号码", T, 8, &R::YS_FP_HM, AllKinds},
    {"SWJG_DM", "税务机关", T, 11, &R::SWJG_DM, AllKinds},
    {"JMM", "加密码", T, 10, &R::JMM, AllKinds},
    {"JD_FP_DM", "机打发票代码", T, 12, &R::JD_FP_DM, AllKinds},
    {"JD_FP_HM", "机打发票号码", T, 8, &R::JD_FP_HM, AllKinds},
    {"YCW_FP_DM", "原错误发票代码", T, 12, &R::YCW_FP_DM, AllKinds},
    {"YCW_FP_HM", "原错误发票号码", T, 8, &R::YCW_FP_HM, AllKinds},
    {"JEXX", "金额小写", F, 0, &R::JEXX, AllKinds},
    {"FWM", "防伪码", T, 250, &R::FWM, AllKinds},
    {"CXM", "查询码", T, 20, &R::CXM, AllKinds},
    {"FPZT", "发票状态", T, 1, &R::FPZT, AllKinds},
    {"ZF_YY", "作废原因", T, 200, &R::ZF_YY, AllKinds},
    {"NSRLSH", "纳税人流水号", T, 15, &R::NSRLSH, AllKinds},
    {"NSR_MC", "纳税人名称", T, 100, &R::NSR_MC, AllKinds},
    {"NSRSBH", "纳税人识别号", T, 20, &R::NSRSBH, AllKinds},
    {"SKF_BJ", "收款方标记", T, 1, &R::SKF_BJ, ConstructionOnly},
    {"FKF_MC", "付款方名称", T, 255, &R::FKF_MC, AllKinds},
    {"FKF_DH", "付款方电话", T, 30, &R::FKF_DH, AllKinds},
    {"FKF_ZJHM", "付款方证件号码", T, 20, &R::FKF_ZJHM, AllKinds},
    {"FKF_BJ", "付款方标记", T, 1, &R::FKF_BJ, ConstructionOnly},
    {"KPR", "开票人", T, 30, &R::KPR, AllKinds},
    {"KP_RQ", "开票日期", T, 10, &R::KP_RQ, AllKinds},
    {"ZSQK", "征税情况", T, 1, &R::ZSQK, AllKinds},
    {"DYCS", "打印次数", I, 0, &R::DYCS, AllKinds},
    {"JZZT", "记账状态", T, 1, &R::JZZT, AllKinds},
    {"JZ_RQ", "记账日期", T, 10, &R::JZ_RQ, AllKinds},
    {"GGY", "广告语", T, 255, &R::GGY, AllKinds},
    {"LRRY_DM", "", T, 30, &R::LRRY_DM, 0},
    {"LR_SJ", "", T, 10, &R::LR_SJ, 0},
    {"XGRY_DM", "", T, 30, &R::XGRY_DM, 0},
    {"XG_SJ", "", T, 10, &R::XG_SJ, 0},
    {"FYHH", "分用户号", T, 10, &R::FYHH, AllKinds},
    {"JEDX", "金额大写", T, 255, &R::JEDX, AllKinds},
    {"CA_YQ", "", T, 255, &R::CA_YQ, 0},
    {"MJ_BJ", "", T, 1, &R::MJ_BJ, 0},
    {"BZ", "备注", T, 255, &R::BZ, WithRemarks},
    {"SSGLY_DM", "", T, 30, &R::SSGLY_DM, 0},
    {"FHR_MC", "复核人名称", T, 20, &R::FHR_MC, InsuranceOnly},
    {"YWY_MC", "业务员名称", T, 20, &R::YWY_MC, InsuranceOnly},
    {"SKDWDZ", "收款单位地址", T, 200, &R::SKDWDZ, InsuranceOnly},
    {"GSWZ", "公司网址", T, 50, &R::GSWZ, InsuranceOnly},
    {"KFDH", "客服电话", T, 50, &R::KFDH, InsuranceOnly},
    {"ZNJ_JE", "滞纳金金额", F, 0, &R::ZNJ_JE, InsuranceOnly},
    {"DSCCS_JE", "代收车船税金额", F, 0, &R::DSCCS_JE, InsuranceOnly},
}};

// Every detail table starts with the line serial and the owning record; BZ is sent but
// never stored.
std::vector<DetailField> WithLineKeys(std::initializer_list<DetailField> own)
{
    // Every line table starts with the line serial and the owning record's serial.
    std::vector<DetailField> all{{"KPJLMX_LSH", "开票记录明细流水号", T, 15, &L::KPJLMX_LSH, AllKinds},
                                 {"KPJL_LSH", "开票记录流水号", T, 15, &L::KPJL_LSH, AllKinds}};
    all.insert(all.end(), own);
    return all;
}

// BZ has no column and a mask of 0, so it is never read from or written to the local table.
const std::vector<DetailField> GeneralLines = WithLineKeys({
    {"XM_MC", "项目名称", T, 255, &L::XM_MC, AllKinds},
    {"JEXX", "金额", F, 0, &L::JEXX, AllKinds},
    {"BZ", "", T, 255, &L::BZ, 0},
});

const std::vector<DetailField> ConstructionLines = WithLineKeys({
    {"XM_MC", "项目名称", T, 255, &L::XM_MC, AllKinds},
    {"XM_BH", "项目编号", T, 20, &L::XM_BH, AllKinds},
    {"JSXM", "结算项目", T, 255, &L::JSXM, AllKinds},
    {"WSZ_HM", "完税证号", T, 100, &L::WSZ_HM, AllKinds},
    {"JEXX", "金额", F, 0, &L::JEXX, AllKinds},
    {"BZ", "", T, 200, &L::BZ, 0},
});

const std::vector<DetailField> RealEstateLines = WithLineKeys({
    {"XM_MC", "项目名称", T, 255, &L::XM_MC, AllKinds},
    {"XM_BH", "项目编号", T, 20, &L::XM_BH, AllKinds},
    {"BDCLPH", "不动产楼牌号", T, 50, &L::BDCLPH, AllKinds},
    {"JZMJ", "建筑面积", F, 0, &L::JZMJ, AllKinds},
    {"TNMJ", "套内面积", F, 0, &L::TNMJ, AllKinds},
    {"DJ", "单价", F, 0, &L::DJ, AllKinds},
    {"KXXZ", "税款性质", T, 20, &L::KXXZ, AllKinds},
    {"JEXX", "金额", F, 0, &L::JEXX, AllKinds},
    {"BZ", "", T, 200, &L::BZ, 0},
});

const std::vector<DetailField> InsuranceLines = WithLineKeys({
    {"CBXZ", "承保险种", T, 100, &L::CBXZ, AllKinds},
    {"BDH", "保单（批）号", T, 50, &L::BDH, AllKinds},
    {"SM", "说明", T, 200, &L::SM, AllKinds},
    {"KXSZ", "款项性质", T, 100, &L::KXSZ, AllKinds},
    {"JE", "金额", F, 0, &L::JE, AllKinds},
    {"BZ", "", T, 200, &L::BZ, 0},
});

// Integer fields become Integer columns, Fen-backed Float fields Currency columns with two
// decimals and 18 digits, other Float fields Float columns, and Text fields Text columns of their
// width.
template <class Record>
DataColumn ColumnOf(const FieldSpec<Record>& field)
{
    const std::string name(field.name);
    switch (field.type) {
    case FieldType::Integer:
        return {name, ColumnType::Integer, 0, 0};
    case FieldType::Float:
        // Money as a two-decimal value of up to 18 digits, as the bureau describes it too;
        // areas and prices as plain doubles.
        if (std::holds_alternative<Fen Record::*>(field.member))
            return {name, ColumnType::Currency, 2, 18};
        return {name, ColumnType::Float, 0, 0};
    case FieldType::Text:
        break;
    }
    return {name, ColumnType::Text, field.width, 0};
}

template <class Record>
std::vector<DataColumn> ColumnsOf(std::span<const FieldSpec<Record>> fields)
{
    std::vector<DataColumn> columns;
    columns.reserve(fields.size());
    for (const auto& field : fields)
        columns.push_back(ColumnOf(field));
    return columns;
}

template <class Record>
std::string FieldText(const Record& record, const FieldSpec<Record>& field)
{
    // Fen members are written as PlainFen text, int members with to_string, and strings as they
    // are.
    return std::visit(Overloaded{[&](std::string Record::*m) { return record.*m; },
                                 [&](Fen Record::*m) { return PlainFen(record.*m); },
                                 [&](int Record::*m) { return std::to_string(record.*m); }},
                      field.member);
}

template <class Record>
void SetField(Record& record, const FieldSpec<Record>& field, const std::string& text)
{
    std::visit(Overloaded{[&](std::string Record::*m) { record.*m = text; },
                          [&](Fen Record::*m) { record.*m = FenOrZero(text); },
                          [&](int Record::*m) {
                              const auto n = ParseNumber(text);
                              // A number ParseNumber cannot read, or one above INT32_MAX, becomes
                              // 0.
                              record.*m = n && *n <= INT32_MAX ? static_cast<int>(*n) : 0;
                          }},
               field.member);
}

template <class Record>
std::size_t AppendFields(DataSet& data, std::span<const FieldSpec<Record>> fields, const Record& record)
{
    // A row is always appended; a field whose name is not a DataSet column is skipped.
    const std::size_t row = data.AppendRow();
    for (const auto& field : fields) {
        const int column = data.ColumnIndex(std::string(field.name));
        if (column >= 0)
            data.SetText(row, static_cast<std::size_t>(column), FieldText(record, field));
    }
    return row;
}

template <class Record>
Record ReadFields(const DataSet& data, std::span<const FieldSpec<Record>> fields, std::size_t row)
{
    Record record;
    // Every field in the table is set from the row's text under its name.
    for (const auto& field : fields)
        SetField(record, field, data.Text(row, std::string(field.name)));
    return record;
}

// Areas and unit prices: plain decimal numbers, NULL for anything else.
StoreValue DecimalValue(const std::string& text)
{
    const std::string trimmed = Trim(text);
    double value = 0;
    // The whole trimmed text must parse as a double: "12.5 " gives 12.5, while "12.5m" and "" give
    // NULL.
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (trimmed.empty() || error != std::errc() || end != trimmed.data() + trimmed.size())
        return {};
    return value;
}

bool HasColumn(const StoreRow& row, std::string_view column)
{
    // Linear search over the row's column names.
    for (const std::string& c : row.Columns()) {
        if (c == column)
            return true;
    }
    return false;
}

template <class Record>
Record ReadStoreFields(const StoreRow& row, std::span<const FieldSpec<Record>> fields)
{
    Record record;
    for (const auto& field : fields) {
        // Fields without a local column, or whose column the row lacks, keep their default values.
        if (!field.column.empty() && HasColumn(row, field.column))
            SetField(record, field, row.Text(std::string(field.column)));
    }
    return record;
}

// The cell as the local column wants it: money and decimals as numbers, NULL for a null or
// unreadable cell.
template <class Record>
StoreValue StoredValue(const DataSet& data, const FieldSpec<Record>& field, std::size_t row)
{
    const int column = data.ColumnIndex(std::string(field.name));
    // A missing column or a null cell becomes NULL.
    if (column < 0 || data.IsNull(row, static_cast<std::size_t>(column)))
        return {};
    const std::string text = data.Text(row, static_cast<std::size_t>(column));
    switch (field.type) {
    case FieldType::Text:
        return text;
    case FieldType::Integer:
        // An integer that cannot be read becomes NULL rather than 0.
        if (const auto n = ParseNumber(text))
            return *n;
        return {};
    case FieldType::Float:
        break;
    }
    // Money is parsed to fen and stored as yuan through YuanOf; unreadable money becomes NULL.
    if (std::holds_alternative<Fen Record::*>(field.member)) {
        const auto fen = ParseFen(text);
        return fen ? StoreValue(YuanOf(*fen)) : StoreValue();
    }
    return DecimalValue(text);
}

// params and columns come in by value, prefilled by the caller: placeholders are numbered by
// params.size(), so a prefilled :p0 makes the first field :p1, and the prefilled values must line
// up with the prefilled columns.
template <class Record>
void InsertFields(LocalStore& store, const std::string& table, std::span<const FieldSpec<Record>> fields,
                  unsigned family, const DataSet& data, std::size_t row, StoreParams params,
                  std::string columns)
{
    for (const auto& field : fields) {
        // Only fields with a local column whose mask includes the given family are inserted.
        if (field.column.empty() || !(field.storedFor & family))
            continue;
        columns += (columns.empty() ? "" : ",") + std::string(field.column);
        params.emplace_back(":p" + std::to_string(params.size()), StoredValue(data, field, row));
    }
    std::string values;
    for (const auto& [name, value] : params)
        values += (values.empty() ? "" : ",") + name;
    store.Exec("INSERT INTO " + table + "(" + columns + ") VALUES(" + values + ")", params);
}

const InvoiceKind& Issuable(const InvoiceKind& kind)
{
    // A kind with no issuing throws invalid_argument before anything is written.
    if (!kind.Issuable())
        throw std::invalid_argument("invoice kind " + std::string(kind.code) + " has no issuing");
    return kind;
}

void RequireRecordSerial(const DataSet& data, std::size_t row)
{
    // A row with a blank record serial throws StoreError, so neither insert writes a row without
    // one.
    if (Trim(data.Text(row, "KPJL_LSH")).empty())
        throw StoreError("记录缺少开票记录流水号");
}

} // namespace

std::span<const MainField> MainFields()
{
    return Main;
}

std::span<const DetailField> DetailFields(const InvoiceKind& kind)
{
    // The None family gets an empty table, so its lines have no fields and LineAmount gives 0.
    switch (kind.family) {
    case KindFamily::General:
        return GeneralLines;
    case KindFamily::Construction:
        return ConstructionLines;
    case KindFamily::RealEstate:
        return RealEstateLines;
    case KindFamily::Insurance:
        return InsuranceLines;
    case KindFamily::None:
        break;
    }
    return {};
}

std::vector<DataColumn> MainDataSetColumns()
{
    return ColumnsOf(MainFields());
}

std::vector<DataColumn> DetailDataSetColumns(const InvoiceKind& kind)
{
    return ColumnsOf(DetailFields(kind));
}

std::size_t AppendRecord(DataSet& main, const InvoiceRecord& record)
{
    return AppendFields(main, MainFields(), record);
}

std::size_t AppendLine(DataSet& detail, const InvoiceKind& kind, const InvoiceDetailLine& line)
{
    return AppendFields(detail, DetailFields(kind), line);
}

InvoiceRecord RecordFromRow(const DataSet& main, std::size_t row)
{
    return ReadFields(main, MainFields(), row);
}

InvoiceDetailLine LineFromRow(const DataSet& detail, const InvoiceKind& kind, std::size_t row)
{
    return ReadFields(detail, DetailFields(kind), row);
}

Fen LineAmount(const InvoiceKind& kind, const InvoiceDetailLine& line)
{
    // The amount is the first line field whose member is Fen: JEXX for most families and JE for
    // insurance.
    for (const DetailField& field : DetailFields(kind))
        if (const auto* amount = std::get_if<Fen InvoiceDetailLine::*>(&field.member))
            return line.**amount;
    return 0;
}

InvoiceRecord RecordFromStoreRow(const StoreRow& row)
{
    return ReadStoreFields(row, MainFields());
}

InvoiceDetailLine LineFromStoreRow(const InvoiceKind& kind, const StoreRow& row)
{
    return ReadStoreFields(row, DetailFields(kind));
}

void InsertMainRow(LocalStore& store, const InvoiceKind& kind, const DataSet& main, std::size_t row)
{
    RequireRecordSerial(main, row);
    // The kind's name goes into 发票名称 as :p0, and only fields stored for the kind's family are
    // inserted.
    InsertFields(store, MainLocalTable, MainFields(), Bits(Issuable(kind).family), main, row,
                 {{":p0", std::string(kind.name)}}, "发票名称");
}

void InsertDetailRow(LocalStore& store, const InvoiceKind& kind, const DataSet& detail, std::size_t row)
{
    RequireRecordSerial(detail, row);
    // With the AllKinds mask, only fields with no column or a mask of 0, such as BZ, are left out;
    // the table is the kind's localDetailTable.
    InsertFields(store, std::string(Issuable(kind).localDetailTable), DetailFields(kind), AllKinds, detail, row, {},
                 "");
}

} // namespace kvnt
