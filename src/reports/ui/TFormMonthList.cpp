/*
 * Opens the month summary list over a MonthList of the logged-in taxpayer, with a year-month
 * picker.
 */
#include "reports/ui/TFormMonthList.h"

#include "foundation/LoginContext.h"
#include "reports/MonthList.h"

namespace kvnt {

// The style fields in ListStyle order: title, date label and format, then status colours, widen to
// fit and caption toggling, all off.
TFormMonthList::TFormMonthList(LocalStore& store, const LoginContext& login, Prompter& prompter, const Clock& clock,
                               QWidget* parent, ListWindowOptions options)
    : ListWindow(std::make_unique<MonthList>(store, login.NSRLSH, login.FYHH), prompter, clock,
                 {QStringLiteral("月汇总清单"), QStringLiteral("汇总月份"), QStringLiteral("yyyy-MM"), false, false, false},
                 std::move(options), parent)
{
    setObjectName("TFormMonthList");
}

} // namespace kvnt
