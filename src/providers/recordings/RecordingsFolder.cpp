#include "providers/recordings/RecordingsFolder.h"

#include <QStandardPaths>

namespace wavorly {

QString recordingsFolderPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/recordings");
}

} // namespace wavorly
