/*
 * Maps the names a draft's values travel under outside the program to its members through tables
 * of pointers to members. Set searches a table for a name and assigns through the pointer it
 * finds, and Names lists a table's names in order. The page table serves InvoiceDraft and the line
 * table serves DraftLine.
 */
#include "invoicing/DraftFields.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace kvnt {
namespace {

// PageFieldNames returns the names in this order.
const std::pair<const char*, std::string InvoiceDraft::*> PageFields[] = {
    {"FPZL_DM", &InvoiceDraft::FPZL_DM}, {"YS_FP_DM", &InvoiceDraft::YS_FP_DM}, {"YS_FP_HM", &InvoiceDraft::YS_FP_HM},
    {"FKF_MC", &InvoiceDraft::FKF_MC},   {"FKF_ZJHM", &InvoiceDraft::FKF_ZJHM}, {"KPR", &InvoiceDraft::KPR},
    {"BZ", &InvoiceDraft::BZ},           {"HY_DM", &InvoiceDraft::HY_DM},       {"HYMX_DM", &InvoiceDraft::HYMX_DM},
    {"XM_MC", &InvoiceDraft::XM_MC},     {"XM_BH", &InvoiceDraft::XM_BH},       {"BDCLPH", &InvoiceDraft::BDCLPH},
    {"FKF_BJ", &InvoiceDraft::FKF_BJ},   {"SKF_BJ", &InvoiceDraft::SKF_BJ},     {"MJ_BJ", &InvoiceDraft::MJ_BJ},
    {"DSCCS_JE", &InvoiceDraft::DSCCS_JE}, {"ZNJ_JE", &InvoiceDraft::ZNJ_JE},   {"FHR_MC", &InvoiceDraft::FHR_MC},
    {"YWY_MC", &InvoiceDraft::YWY_MC},   {"SKDWDZ", &InvoiceDraft::SKDWDZ},     {"GSWZ", &InvoiceDraft::GSWZ},
    {"KFDH", &InvoiceDraft::KFDH},         {"KH_DM", &InvoiceDraft::KH_DM},
};

// JEXX and JE both write the line amount, so a row giving both keeps whichever is set last;
// LineFieldNames lists both.
const std::pair<const char*, std::string DraftLine::*> LineFields[] = {
    {"XM", &DraftLine::XM},     {"JSXM", &DraftLine::JSXM}, {"WSZ_HM", &DraftLine::WSZ_HM}, {"JZMJ", &DraftLine::JZMJ},
    {"DJ", &DraftLine::DJ},     {"KXXZ", &DraftLine::KXXZ}, {"CBXZ", &DraftLine::CBXZ},     {"BDH", &DraftLine::BDH},
    {"SM", &DraftLine::SM},     {"JEXX", &DraftLine::amount}, {"JE", &DraftLine::amount},
};

// Linear search by exact name; the first match is assigned and false is returned when none
// matches, leaving the target untouched.
template <class Target, std::size_t N>
bool Set(Target& target, const std::pair<const char*, std::string Target::*> (&fields)[N], const std::string& name,
         const std::string& value)
{
    auto it = std::find_if(std::begin(fields), std::end(fields), [&](const auto& f) { return name == f.first; });
    if (it == std::end(fields))
        return false;
    target.*(it->second) = value;
    return true;
}

// Names come back in table order, duplicates of a member included.
template <class Field, std::size_t N>
std::vector<std::string> Names(const Field (&fields)[N])
{
    std::vector<std::string> names;
    for (const auto& f : fields)
        names.emplace_back(f.first);
    return names;
}

} // namespace

bool SetPageField(InvoiceDraft& draft, const std::string& name, const std::string& value)
{
    return Set(draft, PageFields, name, value);
}

bool SetLineField(DraftLine& line, const std::string& name, const std::string& value)
{
    return Set(line, LineFields, name, value);
}

std::vector<std::string> PageFieldNames()
{
    return Names(PageFields);
}

std::vector<std::string> LineFieldNames()
{
    return Names(LineFields);
}

} // namespace kvnt
