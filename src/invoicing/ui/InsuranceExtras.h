#pragma once
#include <QFrame>

#include <string>

class QComboBox;

namespace kvnt {

// The insurance page's own drawer with reviewer, salesman, payee address, web address and
// service telephone, each an editable list of remembered texts.
class InsuranceExtras : public QFrame {
    Q_OBJECT
public:
    explicit InsuranceExtras(QWidget* parent = nullptr);
    QComboBox* Field(const std::string& name) const;
};

} // namespace kvnt
