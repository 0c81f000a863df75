#pragma once
// Where audio waits until the server has it: captured tracks, microphone takes and the records of files
// picked for upload, in the application-data folder's "pending-uploads" (owner-only). Earlier versions
// kept captured tracks in the documents folder's "recordings"; what is left there is still uploaded.

#include <QString>

namespace wavorly {

QString pendingUploadsFolderIn(const QString &applicationDataFolder);
QString legacyRecordingsFolderPath();

} // namespace wavorly
