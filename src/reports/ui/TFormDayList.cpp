/*
 * Opens the day summary list over a DayList of the logged-in taxpayer, with a full-date picker.
 */
#include "reports/ui/TFormDayList.h"

#include "foundation/LoginContext.h"
#include "reports/DayList.h"

namespace kvnt {

// The style fields in ListStyle order: title, date label, date format, then status colours, widen
// to fit and caption toggling, all on.
TFormDayList::TFormDayList(LocalStore& store, const LoginContext& login, Prompter& prompter, const Clock& clock,
                           QWidget* parent, ListWindowOptions options)
    : ListWindow(std::make_unique<DayList>(store, login.NSRLSH, login.FYHH), prompter, clock,
                 {QStringLiteral("日汇总清单"), QStringLiteral("日结日期"), QStringLiteral("yyyy-MM-dd"), true, true, true},
                 std::move(options), parent)
{
    setObjectName("TFormDayList");
}

} // namespace kvnt
