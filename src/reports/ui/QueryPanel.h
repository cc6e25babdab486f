#pragma once
#include "reports/ListQuery.h"

#include <QFrame>
#include <QPoint>

class QDateEdit;
class QPushButton;
class QRadioButton;

namespace kvnt {

struct LocalDateTime;

// The small query panel that floats over a list: by one date or by a range of dates, the query
// and hide buttons, and the button that keeps it in front after a query. Dragged by pressing
// anywhere on it.
class QueryPanel : public QFrame {
    Q_OBJECT
public:
    QueryPanel(const QString& dateLabel, const QString& dateFormat, QWidget* parent);

    void SetDates(const LocalDateTime& today);
    bool ByRange() const;
    // The query asked for; the dates as "yyyy-mm-dd".
    ListQuery Query() const;
    bool StaysInFront() const;
    void SetStaysInFront(bool on);
    QPushButton* StayButton() const { return stay_; }

signals:
    void typeChosen();
    void queryClicked();
    void hideClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void OnTypeChosen();

    QRadioButton* byDate_;
    QRadioButton* byRange_;
    QDateEdit* date_;
    QDateEdit* from_;
    QDateEdit* to_;
    QPushButton* stay_;
    QPoint grab_;
};

} // namespace kvnt
