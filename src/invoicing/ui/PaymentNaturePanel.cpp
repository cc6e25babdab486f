/*
 * Shows the payment-nature list as a hidden box that can be moved by hand. The constructor fills
 * the list from PaymentNatures. A click on an entry clears the selection, hides the box and emits
 * picked with the text and whether it was the last row. Pressing and then dragging with the left
 * button anywhere on the frame moves the box within its parent.
 */
#include "invoicing/ui/PaymentNaturePanel.h"

#include "invoicing/PageFields.h"
#include "invoicing/ui/PaperStyle.h"

#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace kvnt {

PaymentNaturePanel::PaymentNaturePanel(QWidget* parent) : QFrame(parent), list_(new QListWidget(this))
{
    setObjectName("PaymentNaturePanel");
    setFrameShape(QFrame::Box);
    setStyleSheet(QStringLiteral("#PaymentNaturePanel { background: %1; border: 2px solid %2; }")
                      .arg(paper::Paper, paper::Ink));
    auto* caption = new QLabel(QStringLiteral("款项性质"), this);
    caption->setProperty("caption", true);
    caption->setFont(paper::Song(10, true));
    caption->setCursor(Qt::SizeAllCursor);
    // Presses on the caption fall through to the panel, so grabbing the caption starts a drag.
    caption->setAttribute(Qt::WA_TransparentForMouseEvents);
    list_->setObjectName("ListKXXZ");
    list_->setFont(paper::Song(10));
    for (const std::string& nature : PaymentNatures())
        list_->addItem(QString::fromStdString(nature));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(caption);
    layout->addWidget(list_);
    resize(200, 130);
    hide();

    connect(list_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const bool freeText = list_->row(item) == list_->count() - 1;
        const QString text = item->text();
        list_->clearSelection();
        hide();
        emit picked(text, freeText);
    });
}

void PaymentNaturePanel::mousePressEvent(QMouseEvent* event)
{
    // The offset inside the panel; mouseMoveEvent subtracts it so the grabbed point stays under
    // the cursor.
    grip_ = event->position().toPoint();
}

void PaymentNaturePanel::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        move(mapToParent(event->position().toPoint() - grip_));
}

} // namespace kvnt
