#pragma once
#include "reports/ui/ListWindow.h"

namespace kvnt {

class LocalStore;
struct LoginContext;

// 日汇总清单: the logged-in taxpayer's invoices of a day or a range of days.
class TFormDayList : public ListWindow {
    Q_OBJECT
public:
    TFormDayList(LocalStore& store, const LoginContext& login, Prompter& prompter, const Clock& clock,
                 QWidget* parent = nullptr, ListWindowOptions options = {});
};

} // namespace kvnt
