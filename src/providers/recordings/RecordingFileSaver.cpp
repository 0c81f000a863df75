#include "providers/recordings/RecordingFileSaver.h"

#include "core/Errors.h"
#include "platform/FilePicker.h"
#include "services/DownloadService.h"
#include "services/RecordingsApi.h"

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

namespace wavorly {

namespace {

// Runs of characters no file system takes (and of control characters) become one blank, then runs of
// white space one blank, trimmed.
QString sanitize(const QString &text)
{
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|\\x{0}-\\x{1f}]+"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QString out = text;
    out.replace(forbidden, QStringLiteral(" "));
    out.replace(space, QStringLiteral(" "));
    return out.trimmed();
}

} // namespace

QString suggestedFilename(const Recording &recording)
{
    const QString ext = DownloadService::recordingExt(recording);
    if (recording.source == RecordingSource::Upload && !recording.originalFilename.isEmpty()) {
        static const QRegularExpression lastExtension(QStringLiteral("\\.[A-Za-z0-9]{1,5}\\z"));
        QString stem = recording.originalFilename;
        stem.remove(lastExtension);
        stem = sanitize(stem);
        if (!stem.isEmpty())
            return stem + ext;
    }
    const QString stamp = recording.startedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HHmm"));
    const QString title = sanitize(recording.trackTitle.isEmpty() ? recording.stationName : recording.trackTitle);
    if (!title.isEmpty())
        return title + u' ' + stamp + ext;
    return QStringLiteral("Recording ") + stamp + ext;
}

QCoro::Task<std::optional<QString>> saveRecordingFile(std::shared_ptr<RecordingsApi> api, std::optional<QString> token,
                                                      Recording recording, std::shared_ptr<FilePicker> picker,
                                                      std::optional<DiskBudget> given)
{
    const std::optional<QString> path =
        co_await picker->pickSavePath(QStringLiteral("Save recording"), suggestedFilename(recording));
    if (!path || path->isEmpty())
        co_return std::nullopt;

    // Refused before any file is touched.
    AudioDownload download = co_await api->openDownload(token, recording.id);
    // The body is bounded by its announced length, by the disk's free space beyond a reserve, and (in
    // the stream) by the client's idle limit: a server that never ends fails long before the disk is full.
    DiskBudget budget = given ? *given : DiskBudget(QFileInfo(*path).absolutePath());
    if (const auto refusal = download.length ? budget.refusesLength(*download.length) : std::nullopt) {
        download.stream->cancel();
        throw WavorlyException(*refusal);
    }
    QSaveFile file(*path);
    if (!file.open(QIODevice::WriteOnly)) {
        download.stream->cancel();
        throw WavorlyException(QStringLiteral("Cannot write ") + *path + QStringLiteral(": ") + file.errorString());
    }
    qint64 written = 0;
    try {
        while (const std::optional<QByteArray> piece = co_await download.stream->next()) {
            const qint64 total = written + piece->size();
            if (download.length && total > *download.length)
                throw NetworkException(QStringLiteral("The download is longer than the %1 bytes announced").arg(*download.length));
            if (const auto refusal = budget.refusesWritten(total))
                throw WavorlyException(*refusal);
            if (file.write(*piece) != piece->size())
                throw WavorlyException(QStringLiteral("Cannot write ") + *path + QStringLiteral(": ") + file.errorString());
            written = total;
        }
    } catch (...) {
        file.cancelWriting();
        download.stream->cancel();
        throw;
    }
    if (download.length && written != *download.length) {
        file.cancelWriting();
        throw NetworkException(QStringLiteral("The download ended after %1 of %2 bytes").arg(written).arg(*download.length));
    }
    // QSaveFile's commit ignores a failed flush of what its buffer still holds and renames a file cut
    // short over the old one.
    if (!file.flush()) {
        const QString error = file.errorString();
        file.cancelWriting();
        throw WavorlyException(QStringLiteral("Cannot write ") + *path + QStringLiteral(": ") + error);
    }
    if (!file.commit())
        throw WavorlyException(QStringLiteral("Cannot write ") + *path + QStringLiteral(": ") + file.errorString());
    co_return QStringLiteral("Saved to ") + *path;
}

RecordingFileSaver::RecordingFileSaver(Dependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps)) {}

QCoro::Task<void> RecordingFileSaver::saveRecording(Recording recording)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!token || token->isEmpty())
        co_return;
    const QPointer<RecordingFileSaver> self(this);
    const Dependencies deps = deps_; // the messenger outlives this object; the copies keep the rest
    deps.show(QStringLiteral("Preparing file…"), 4000);
    std::optional<QString> text;
    bool failed = false;
    try {
        text = co_await saveRecordingFile(deps.api(), token, std::move(recording), deps.picker);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("Saving a recording failed: ") + wavorly::errorText(e);
        failed = true;
    }
    if (!self)
        co_return;
    deps.hide();
    if (failed)
        deps.show(QStringLiteral("Could not save the file"), 4000);
    else if (text)
        deps.show(*text, 4000);
}

void RecordingFileSaver::save(const QVariant &recording)
{
    if (!recording.canConvert<Recording>())
        return;
    QCoro::connect(saveRecording(recording.value<Recording>()), this, [this] { Q_EMIT finished(); });
}

} // namespace wavorly
