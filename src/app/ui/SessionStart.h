#pragma once
#include "app/HallSession.h"

#include <functional>

class QWidget;

namespace kvnt {

// What follows a login: the invoices only the tax key holds are stored locally, then the hall runs
// (runHall returns when the program is to end) — unless an online login finds invoices of the
// key not yet uploaded: then the upload window opens instead and runs the hall once they are up.
// False when the user left the upload window without uploading: the login window shows again.
bool StartSession(const HallPorts& services, const std::function<void()>& runHall, QWidget* parent = nullptr);

} // namespace kvnt
