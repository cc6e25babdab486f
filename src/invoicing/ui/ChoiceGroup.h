#pragma once
#include <QWidget>

#include <string>
#include <vector>

class QButtonGroup;

namespace kvnt {

// A row of radio buttons, one of them always chosen.
class ChoiceGroup : public QWidget {
    Q_OBJECT
public:
    ChoiceGroup(const std::vector<std::string>& options, QWidget* parent = nullptr);
    int Index() const;
    void SetIndex(int index);
    QString Text() const;

signals:
    void chosen(int index);

private:
    QButtonGroup* group_;
};

} // namespace kvnt
