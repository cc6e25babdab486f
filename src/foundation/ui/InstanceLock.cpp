/*
 * Builds the per-user lock file path: Qt's runtime folder when it knows one, else a folder under
 * the temp folder, with the application title as file name.
 */
#include "foundation/ui/InstanceLock.h"

#include "foundation/AppTitle.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

namespace kvnt {

QString InstanceLockPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) {
        // The uid in the folder name keeps users who share one temp folder apart.
        folder = QDir::tempPath() + QStringLiteral("/kvnt-%1").arg(getuid());
        QDir().mkpath(folder);
    }
    return folder + "/" + QString::fromUtf8(AppTitle) + ".lock";
}

} // namespace kvnt
