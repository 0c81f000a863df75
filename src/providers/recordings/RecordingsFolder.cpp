#include "providers/recordings/RecordingsFolder.h"

#include <QStandardPaths>

namespace wavorly {

QString pendingUploadsFolderIn(const QString &applicationDataFolder)
{
    return applicationDataFolder + QStringLiteral("/pending-uploads");
}

QString legacyRecordingsFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/recordings");
}

} // namespace wavorly
