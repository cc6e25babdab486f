#pragma once
#include "invoicing/InvoiceDraft.h"

#include <string>
#include <vector>

namespace kvnt {

// The field of the page a failed check points at; the outcome says which line for line fields.
enum class DraftField {
    None, DetailedIndustry, PayerName, PayerId, ProjectName, ProjectNumber, Building, Drawer, NumberPartOne,
    Remarks, Reviewer, Salesman, PayeeAddress, WebAddress, ServicePhone,
    LineItem, LineCertificate, LineArea, LinePrice, LineNature, LineInsuranceType, LinePolicy, LineExplanation,
    LineAmount,
};

// The draft value a page field holds; nullptr for a line field or None.
std::string InvoiceDraft::*DraftMemberOf(DraftField field);
// The line values a line field holds (a line field is another column on each page).
std::vector<std::string DraftLine::*> LineMembersOf(DraftField field);
// The field that holds a draft value; None for a value no check points at.
DraftField FieldOfDraftMember(std::string InvoiceDraft::*member);
DraftField FieldOfLineMember(std::string DraftLine::*member);

} // namespace kvnt
