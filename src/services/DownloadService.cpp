/*
 * Turns recordings into background transfer tasks and looks after the files they leave.
 * recordingTask joins id, folder and file name in one place; startRecording runs that task and
 * recordingFilePathFor asks for its path, so both agree on where the file lies. Cancelling needs
 * only the task id. Deleting takes a stored path and first checks that it lies in the recordings
 * folder.
 */
#include "services/DownloadService.h"

#include "core/Errors.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace wavorly {

namespace {
// Leaves room for the extension within the usual 255-byte limit of a file name.
constexpr qsizetype kMaxStem = 200;

// The canonical path of an existing file inside `folder`, links resolved on both sides.
std::optional<QString> fileIn(const QString &path, const QString &folder)
{
    if (!QDir::isAbsolutePath(path)) return std::nullopt;
    // canonicalFilePath is empty for a file that does not exist, so a missing file also ends as
    // nullopt.
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString dir = QFileInfo(folder).canonicalFilePath();
    // The added slash matters: "/data/recordings-old/a.mp3" starts with "/data/recordings" but not
    // with "/data/recordings/".
    if (file.isEmpty() || dir.isEmpty() || !file.startsWith(dir + u'/')) return std::nullopt;
    return file;
}
} // namespace

DownloadService::DownloadService(TransferManager *manager, QString baseFolder)
    : manager_(manager), baseFolder_(std::move(baseFolder))
{
}

QString DownloadService::recordingTaskId(const QString &id)
{
    return QStringLiteral("rec-") + id;
}

// The file name decides first and the codec only when its extension is not a known one: "Show.MP4"
// gives ".m4a", while "show.bin" with codec "FLAC" gives ".flac". A codec that matches nothing
// gives ".mp3".
QString DownloadService::recordingExt(const Recording &recording)
{
    const QString name = recording.originalFilename.toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    // Named after what the bytes are, so that players and file managers read the file right.
    if (ext == u".m4a" || ext == u".mp4") return QStringLiteral(".m4a");
    if (ext == u".ogg" || ext == u".oga" || ext == u".opus") return QStringLiteral(".ogg");
    if (ext == u".flac" || ext == u".wav" || ext == u".mp3" || ext == u".aac") return ext;
    const QString codec = recording.codec.toLower();
    // Tested before flac, so a codec text such as "ogg/flac" is named after its container.
    if (codec.contains(u"ogg") || codec.contains(u"vorbis") || codec.contains(u"opus"))
        return QStringLiteral(".ogg");
    if (codec.contains(u"flac")) return QStringLiteral(".flac");
    // A captured AAC stream is written as it came, in ADTS frames (see captureFileExtension).
    if (codec.contains(u"aac") || codec.contains(u"mp4a")) return QStringLiteral(".aac");
    if (codec.contains(u"wma")) return QStringLiteral(".wma");
    if (codec.contains(u"wav") || codec.contains(u"pcm")) return QStringLiteral(".wav");
    return QStringLiteral(".mp3");
}

QString DownloadService::recordingFileName(const Recording &recording)
{
    const QByteArray id = recording.id.toUtf8();
    // toPercentEncoding leaves "." and "~" alone unless told otherwise, hence the second argument:
    // "a.b" becomes "a%2Eb".
    QString stem = QString::fromLatin1(id.toPercentEncoding(QByteArray(), QByteArrayLiteral(".~")));
    // The length counts after encoding, where one byte can take three characters: 67 encoded bytes
    // make 201 and go over the limit. The replacement has 65 characters. An empty id is hashed
    // too, so the stem is never empty.
    if (stem.isEmpty() || stem.size() > kMaxStem)
        stem = u'~' + QString::fromLatin1(QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex());
    return stem + recordingExt(recording);
}

TransferTask DownloadService::recordingTask(const Recording &recording, Headers headers, QUrl url) const
{
    TransferTask task;
    // Built from the id as it stands, as in cancelRecording, which finds the task by this text;
    // only the file name is encoded.
    task.id = recordingTaskId(recording.id);
    task.url = std::move(url);
    task.headers = std::move(headers);
    task.baseFolder = baseFolder_;
    task.folder = recordingsFolder;
    task.fileName = recordingFileName(recording);
    task.group = recordingsGroup;
    task.retries = 3;
    task.reportStatus = true;
    task.reportProgress = true;
    task.ownerOnly = true; // a copy of the user's own audio
    return task;
}

QCoro::Task<TransferStatus> DownloadService::startRecording(Recording recording, Headers headers, QUrl url,
                                                            std::function<void(double)> onProgress,
                                                            std::function<void(TransferStatus)> onStatus)
{
    // The struct takes the status callback first, the reverse of this method's parameters.
    TransferCallbacks callbacks{std::move(onStatus), std::move(onProgress)};
    auto running =
        manager_->run(recordingTask(recording, std::move(headers), std::move(url)), std::move(callbacks));
    const TransferStatus status = co_await std::move(running);
    co_return status;
}

QCoro::Task<void> DownloadService::cancelRecording(QString id)
{
    auto cancelling = manager_->cancel(recordingTaskId(id));
    co_await std::move(cancelling);
}

QCoro::Task<QString> DownloadService::recordingFilePathFor(Recording recording) const
{
    // Headers and URL stay empty because this task is never run, only asked for its path.
    const std::optional<QString> path = TransferManager::filePath(recordingTask(recording, {}, {}));
    if (!path) throw WavorlyException(QStringLiteral("No file path for recording ") + recording.id);
    co_return *path;
}

QCoro::Task<void> DownloadService::deleteFile(std::optional<QString> path) const
{
    if (!path) co_return;
    // Only files of this folder: a registry entry is never a way to remove anything else.
    const std::optional<QString> file = fileIn(*path, folder());
    // A file that vanished in the meantime also makes remove fail, so only one that still exists
    // is reported. The failure is logged and not thrown, so the caller cannot tell it from
    // success.
    if (file && !QFile::remove(*file) && QFileInfo::exists(*file))
        qInfo().noquote() << QStringLiteral("Failed to delete offline copy: ") + *file;
    co_return;
}

} // namespace wavorly
