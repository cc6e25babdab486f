#pragma once
#include "reports/ui/ListWindow.h"

namespace kvnt {

class LocalStore;
struct LoginContext;

// 月汇总清单: the logged-in taxpayer's invoices of a month or a range of days, per date and name.
class TFormMonthList : public ListWindow {
    Q_OBJECT
public:
    TFormMonthList(LocalStore& store, const LoginContext& login, Prompter& prompter, const Clock& clock,
                   QWidget* parent = nullptr, ListWindowOptions options = {});
};

} // namespace kvnt
