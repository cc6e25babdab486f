#include "invoicing/ui/FocusLeave.h"

#include <QFocusEvent>

namespace kvnt {

bool FocusLeave::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // A rule that answers a leave may put the focus back, which makes another field lose
        // it; that is no leaving of the user's.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && !answering_) {
            answering_ = true;
            emit left(watched);
            answering_ = false;
        }
    }
    return false;
}

} // namespace kvnt
