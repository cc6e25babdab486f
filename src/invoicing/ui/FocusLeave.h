#pragma once
#include <QObject>

namespace kvnt {

// Reports a widget the user leaves (tab, click elsewhere). Focus lost to a message box or a
// pop-up is no leaving: the rules that answer a leave show boxes themselves.
class FocusLeave : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void Watch(QObject* widget) { widget->installEventFilter(this); }

signals:
    void left(QObject* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool answering_ = false;
};

} // namespace kvnt
