/*
 * One table, Holders, links each DraftField to the draft or line member holding its value, and the
 * four functions search it in either direction. Each entry sets either a page member or a line
 * member, never both.
 */
#include "invoicing/DraftFocus.h"

namespace kvnt {
namespace {

using D = InvoiceDraft;
using L = DraftLine;

struct Holder {
    DraftField field;
    std::string InvoiceDraft::*page = nullptr;
    std::string DraftLine::*line = nullptr;
};

// LineItem has two entries, XM and JSXM, so LineMembersOf returns both; None and NumberPartOne
// have no entry and map to nothing.
const Holder Holders[] = {
    {DraftField::DetailedIndustry, &D::HYMX_DM},
    {DraftField::PayerName, &D::FKF_MC},
    {DraftField::PayerId, &D::FKF_ZJHM},
    {DraftField::ProjectName, &D::XM_MC},
    {DraftField::ProjectNumber, &D::XM_BH},
    {DraftField::Building, &D::BDCLPH},
    {DraftField::Drawer, &D::KPR},
    {DraftField::Remarks, &D::BZ},
    {DraftField::Reviewer, &D::FHR_MC},
    {DraftField::Salesman, &D::YWY_MC},
    {DraftField::PayeeAddress, &D::SKDWDZ},
    {DraftField::WebAddress, &D::GSWZ},
    {DraftField::ServicePhone, &D::KFDH},
    {DraftField::LineItem, nullptr, &L::XM},
    {DraftField::LineItem, nullptr, &L::JSXM},
    {DraftField::LineCertificate, nullptr, &L::WSZ_HM},
    {DraftField::LineArea, nullptr, &L::JZMJ},
    {DraftField::LinePrice, nullptr, &L::DJ},
    {DraftField::LineNature, nullptr, &L::KXXZ},
    {DraftField::LineInsuranceType, nullptr, &L::CBXZ},
    {DraftField::LinePolicy, nullptr, &L::BDH},
    {DraftField::LineExplanation, nullptr, &L::SM},
    {DraftField::LineAmount, nullptr, &L::amount},
};

} // namespace

std::string InvoiceDraft::*DraftMemberOf(DraftField field)
{
    // Only entries with a page member count, so a line field gives nullptr.
    for (const Holder& h : Holders)
        if (h.field == field && h.page)
            return h.page;
    return nullptr;
}

std::vector<std::string DraftLine::*> LineMembersOf(DraftField field)
{
    std::vector<std::string DraftLine::*> members;
    for (const Holder& h : Holders)
        if (h.field == field && h.line)
            members.push_back(h.line);
    return members;
}

DraftField FieldOfDraftMember(std::string InvoiceDraft::*member)
{
    for (const Holder& h : Holders)
        if (member && h.page == member)
            return h.field;
    return DraftField::None;
}

DraftField FieldOfLineMember(std::string DraftLine::*member)
{
    // Likewise a null line member would match the first page entry without the check.
    for (const Holder& h : Holders)
        if (member && h.line == member)
            return h.field;
    return DraftField::None;
}

} // namespace kvnt
