#pragma once
// Offline copies of recordings as tasks of the background transfer manager: which task a recording
// gets, where its file goes, and removing that file again.

#include "core/HttpClient.h"
#include "models/Recording.h"
#include "platform/TransferManager.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace wavorly {

class DownloadService
{
public:
    static inline const QString recordingsFolder = QStringLiteral("recordings");
    static inline const QString recordingsGroup = QStringLiteral("recording-downloads");

    // Files go to baseFolder/recordings; `manager` outlives this service.
    DownloadService(TransferManager *manager, QString baseFolder);

    const QString &baseFolder() const { return baseFolder_; }
    QString folder() const { return baseFolder_ + u'/' + recordingsFolder; }

    // "rec-" followed by the recording id.
    static QString recordingTaskId(const QString &id);
    // ".m4a", ".ogg", ".flac", ".wav", ".aac", ".wma" or ".mp3" (what the audio is), from the original
    // file name, else the codec.
    static QString recordingExt(const Recording &recording);
    // The id made safe as one file name, followed by recordingExt. Ids of letters, digits, "-" and "_"
    // stay as they are; every other byte is percent-encoded ("." too, so no name can be "" or ".."),
    // and an id too long for a file name becomes "~" and the SHA-256 of the id ("~" is always encoded
    // otherwise, so the two forms never meet).
    static QString recordingFileName(const Recording &recording);
    TransferTask recordingTask(const Recording &recording, Headers headers, QUrl url) const;

    // Runs the recording's task to its final status; the callbacks get its status and progress reports
    // on the UI thread. Throws when the manager refuses the task.
    QCoro::Task<TransferStatus> startRecording(Recording recording, Headers headers, QUrl url,
                                               std::function<void(double)> onProgress,
                                               std::function<void(TransferStatus)> onStatus);
    // Cancels the task "rec-" + id, if it is pending, and waits until its partial file is gone.
    QCoro::Task<void> cancelRecording(QString id);
    QCoro::Task<QString> recordingFilePathFor(Recording recording) const;
    // Removes the file, when there is one at the path and it lies in the recordings folder; a file that
    // is already gone is not an error.
    QCoro::Task<void> deleteFile(std::optional<QString> path) const;

private:
    TransferManager *manager_;
    QString baseFolder_;
};

} // namespace wavorly
