#pragma once
#include "foundation/DataSet.h"
#include "values/Money.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kvnt {

class LocalStore;
class StoreRow;
struct InvoiceKind;

// The main record of an invoice; names are the packet fields.
struct InvoiceRecord {
    std::string KPJL_LSH, FPZL_DM, YS_FP_DM, YS_FP_HM, SWJG_DM, JMM, JD_FP_DM, JD_FP_HM;
    std::string YCW_FP_DM, YCW_FP_HM;
    Fen JEXX = 0;
    std::string FWM, CXM, FPZT, ZF_YY, NSRLSH, NSR_MC, NSRSBH, SKF_BJ, FKF_MC, FKF_DH, FKF_ZJHM, FKF_BJ;
    std::string KPR, KP_RQ, ZSQK;
    int DYCS = 0;
    std::string JZZT, JZ_RQ, GGY, LRRY_DM, LR_SJ, XGRY_DM, XG_SJ, FYHH, JEDX, CA_YQ, MJ_BJ, BZ, SSGLY_DM;
    std::string FHR_MC, YWY_MC, SKDWDZ, GSWZ, KFDH;
    Fen ZNJ_JE = 0;
    Fen DSCCS_JE = 0;

    bool operator==(const InvoiceRecord&) const = default;
};

// One detail line; each kind uses its own fields (see DetailFields).
struct InvoiceDetailLine {
    std::string KPJLMX_LSH, KPJL_LSH;
    std::string XM_MC, XM_BH, JSXM, WSZ_HM, BDCLPH;
    std::string JZMJ, TNMJ, DJ;  // area and unit price as decimal texts: not money that is compared
    std::string KXXZ, CBXZ, BDH, SM, KXSZ, BZ;
    Fen JEXX = 0;  // general, construction, real estate
    Fen JE = 0;    // insurance

    bool operator==(const InvoiceDetailLine&) const = default;
};

// Float fields held as Fen are money; a Float held as text is a decimal text (areas, prices).
enum class FieldType { Text, Float, Integer };

template <class Record>
using FieldMember = std::variant<std::string Record::*, Fen Record::*, int Record::*>;

template <class Record>
struct FieldSpec {
    std::string_view name;    // packet field
    std::string_view column;  // local column; empty: not stored locally
    FieldType type;
    int width;                // text width in characters
    FieldMember<Record> member;
    unsigned storedFor;       // KindFamily bits whose local store writes the column
};

using MainField = FieldSpec<InvoiceRecord>;
using DetailField = FieldSpec<InvoiceDetailLine>;

// The main record's fields in packet order.
std::span<const MainField> MainFields();
// KPJLMX_LSH, KPJL_LSH, then the kind's own fields in packet order.
std::span<const DetailField> DetailFields(const InvoiceKind& kind);

// Column definitions of the datasets that carry records in packets.
std::vector<DataColumn> MainDataSetColumns();
std::vector<DataColumn> DetailDataSetColumns(const InvoiceKind& kind);

// Between records and dataset rows, by field name. Money is written with two decimals;
// a field missing from the dataset reads as empty (0 for numbers).
std::size_t AppendRecord(DataSet& main, const InvoiceRecord& record);
std::size_t AppendLine(DataSet& detail, const InvoiceKind& kind, const InvoiceDetailLine& line);
InvoiceRecord RecordFromRow(const DataSet& main, std::size_t row);
InvoiceDetailLine LineFromRow(const DataSet& detail, const InvoiceKind& kind, std::size_t row);
// A line's amount: the one money field of the kind's lines (JEXX, or JE for insurance).
Fen LineAmount(const InvoiceKind& kind, const InvoiceDetailLine& line);

// A record or line read from the local tables (SELECT * of the main or the kind's detail table).
InvoiceRecord RecordFromStoreRow(const StoreRow& row);
InvoiceDetailLine LineFromStoreRow(const InvoiceKind& kind, const StoreRow& row);

// One row of a reply dataset into the local main table (the columns the kind stores, plus
// 发票名称) or into the kind's detail table. Values travel as bound parameters; a row without
// KPJL_LSH is refused. Throws StoreError (or std::invalid_argument for a kind without issuing);
// the caller holds the transaction.
void InsertMainRow(LocalStore& store, const InvoiceKind& kind, const DataSet& main, std::size_t row);
void InsertDetailRow(LocalStore& store, const InvoiceKind& kind, const DataSet& detail, std::size_t row);

} // namespace kvnt
