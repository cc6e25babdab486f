#pragma once
#include "invoicing/PageFields.h"

#include <QFrame>

#include <string>
#include <vector>

class QComboBox;

namespace kvnt {

// The insurance page's own drawer with reviewer, salesman, payee address, web address and
// service telephone, each an editable list of remembered texts.
class InsuranceExtras : public QFrame {
    Q_OBJECT
public:
    // The fields of InsuranceExtraFields, with the filters of the screen (online or offline).
    explicit InsuranceExtras(const std::vector<PageField>& fields, QWidget* parent = nullptr);
    QComboBox* Field(const std::string& name) const;
};

} // namespace kvnt
