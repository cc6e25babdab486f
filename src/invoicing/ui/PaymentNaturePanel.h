#pragma once
#include <QFrame>
#include <QPoint>

class QListWidget;

namespace kvnt {

// The floating "款项性质" choice of the real-estate page. It can be dragged by its caption.
class PaymentNaturePanel : public QFrame {
    Q_OBJECT
public:
    explicit PaymentNaturePanel(QWidget* parent);
    QListWidget* List() const { return list_; }

signals:
    // The chosen text; free text may follow only for the last entry ("其它").
    void picked(const QString& text, bool freeText);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QListWidget* list_;
    QPoint grip_;
};

} // namespace kvnt
