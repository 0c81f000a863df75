#include "providers/recordings/RecordingDownloadsNotifier.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "services/DownloadService.h"
#include "services/RecordingsApi.h"

#include <QDebug>
#include <QPointer>
#include <QStandardPaths>

namespace wavorly {

json::Value RecordingDownload::toJson() const
{
    return json::Object()
        .add(QStringLiteral("recording"), recording.toJson())
        .add(QStringLiteral("status"), downloadStatusName(status))
        .add(QStringLiteral("file_path"), filePath)
        .add(QStringLiteral("progress"), progress)
        .add(QStringLiteral("downloaded_at"),
             downloadedAt ? json::Value(json::formatDateTime(*downloadedAt)) : json::Value(nullptr));
}

RecordingDownload RecordingDownload::fromJson(const QJsonObject &json)
{
    const json::ObjectReader r(json, QStringLiteral("RecordingDownload"));
    RecordingDownload d;
    d.recording = Recording::fromJson(r.requiredObject(QStringLiteral("recording")));
    const auto status = downloadStatusFromName(r.requiredText(QStringLiteral("status")));
    if (!status)
        r.fail(QStringLiteral("status"), QStringLiteral("one of queued, downloading, downloaded, failed"));
    d.status = *status;
    d.filePath = r.optionalText(QStringLiteral("file_path"));
    d.progress = r.optionalReal(QStringLiteral("progress")).value_or(0.0);
    d.downloadedAt = r.strictDateTime(QStringLiteral("downloaded_at"));
    return d;
}

RecordingDownload RecordingDownload::copyWith(DownloadStatus nextStatus, std::optional<QString> nextFilePath,
                                              std::optional<double> nextProgress,
                                              std::optional<QDateTime> nextDownloadedAt) const
{
    RecordingDownload copy = *this;
    copy.status = nextStatus;
    if (nextFilePath)
        copy.filePath = std::move(nextFilePath);
    if (nextProgress)
        copy.progress = *nextProgress;
    if (nextDownloadedAt)
        copy.downloadedAt = std::move(nextDownloadedAt);
    return copy;
}

QString RecordingDownloadsNotifier::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/recordings");
}

RecordingDownloadsNotifier::RecordingDownloadsNotifier(std::shared_ptr<Preferences> preferences, QString folder,
                                                       QObject *parent)
    : QObject(parent), preferences_(std::move(preferences)), folder_(std::move(folder))
{
}

RecordingDownloadsNotifier::RecordingDownloadsNotifier(std::shared_ptr<Preferences> preferences, QString folder,
                                                       RecordingDownloadsDependencies deps, QObject *parent)
    : QObject(parent), deps_(std::move(deps)), preferences_(std::move(preferences)), folder_(std::move(folder))
{
}

std::optional<RecordingDownload> RecordingDownloadsNotifier::entry(const QString &recordingId) const
{
    const auto it = state_.constFind(recordingId);
    if (it == state_.constEnd())
        return std::nullopt;
    return *it;
}

std::optional<QString> RecordingDownloadsNotifier::localFile(const QString &recordingId) const
{
    const auto it = state_.constFind(recordingId);
    if (it == state_.constEnd() || it->status != DownloadStatus::Downloaded || !it->filePath)
        return std::nullopt;
    return fileInsideFolder(*it->filePath, folder_);
}

void RecordingDownloadsNotifier::put(const RecordingDownload &download)
{
    // A progress step alone is not stored: a large copy reports hundreds of them, and each store
    // rewrites the whole preferences file.
    const auto before = state_.constFind(download.recording.id);
    const bool store = before == state_.constEnd() || before->status != download.status ||
                       before->filePath != download.filePath || before->downloadedAt != download.downloadedAt;
    QMap<QString, RecordingDownload> next = state_;
    next.insert(download.recording.id, download);
    publish(std::move(next), store);
}

void RecordingDownloadsNotifier::remove(const QString &recordingId)
{
    if (!state_.contains(recordingId))
        return;
    QMap<QString, RecordingDownload> next = state_;
    next.remove(recordingId);
    publish(std::move(next));
}

QCoro::Task<void> RecordingDownloadsNotifier::download(Recording recording)
{
    const QString id = recording.id;
    if (const auto existing = entry(id); existing && existing->status != DownloadStatus::Failed)
        co_return;
    if (!deps_.accessToken || !deps_.recordingsApi || !deps_.downloadService)
        co_return;
    const std::optional<QString> token = deps_.accessToken();
    if (!token || token->isEmpty())
        co_return;
    const quint64 session = ++nextSession_;
    sessions_.insert(id, session);
    put(RecordingDownload{recording, DownloadStatus::Queued, std::nullopt, 0.0, std::nullopt});

    Headers headers;
    QUrl url;
    try {
        const std::shared_ptr<RecordingsApi> api = deps_.recordingsApi();
        const QMap<QString, QString> auth = api->authHeaders();
        for (auto it = auth.cbegin(); it != auth.cend(); ++it)
            headers.append({it.key().toUtf8(), it.value().toUtf8()});
        url = QUrl(headers.isEmpty() ? api->audioUrl(*token, id) : api->audioUri(id));
    } catch (const std::exception &e) {
        // An id the server's paths cannot carry ("", "." or "..").
        qInfo().noquote() << QStringLiteral("Failed to start recording download: ") + errorText(e);
        put(entry(id)->copyWith(DownloadStatus::Failed));
        co_return;
    }
    detach(follow(std::move(recording), std::move(headers), std::move(url), session),
           QStringLiteral("recording download"));
}

QCoro::Task<void> RecordingDownloadsNotifier::follow(Recording recording, Headers headers, QUrl url, quint64 session)
{
    const QString id = recording.id;
    QPointer<RecordingDownloadsNotifier> self(this);
    DownloadService *service = deps_.downloadService();
    auto onStatus = [self, id, session](TransferStatus status) {
        if (!self || !self->isCurrent(id, session))
            return;
        if (status != TransferStatus::Enqueued && status != TransferStatus::Running)
            return;
        if (const auto e = self->entry(id); e && e->status == DownloadStatus::Queued)
            self->put(e->copyWith(DownloadStatus::Downloading));
    };
    auto onProgress = [self, id, session](double progress) {
        if (!self || !self->isCurrent(id, session))
            return;
        if (const auto e = self->entry(id))
            self->put(e->copyWith(DownloadStatus::Downloading, std::nullopt, progress));
    };
    TransferStatus status = TransferStatus::Failed;
    try {
        auto running = service->startRecording(recording, std::move(headers), std::move(url), std::move(onProgress),
                                               std::move(onStatus));
        status = co_await std::move(running);
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Failed to start recording download: ") + errorText(e);
    }
    if (!self || !isCurrent(id, session))
        co_return;
    if (status == TransferStatus::Complete) {
        QString path;
        try {
            auto asking = service->recordingFilePathFor(recording);
            path = co_await std::move(asking);
        } catch (const std::exception &e) {
            qInfo().noquote() << QStringLiteral("Failed to start recording download: ") + errorText(e);
        }
        if (!self || !isCurrent(id, session))
            co_return;
        const QDateTime now = deps_.clock ? deps_.clock->now() : QDateTime::currentDateTime();
        const RecordingDownload e = *entry(id);
        put(path.isEmpty() ? e.copyWith(DownloadStatus::Failed)
                           : e.copyWith(DownloadStatus::Downloaded, path, 1.0, now));
    } else if (status == TransferStatus::Canceled) {
        sessions_.remove(id);
        remove(id);
    } else {
        put(entry(id)->copyWith(DownloadStatus::Failed));
    }
}

QCoro::Task<void> RecordingDownloadsNotifier::deleteDownload(QString recordingId)
{
    const std::optional<RecordingDownload> before = entry(recordingId);
    if (!before)
        co_return;
    QPointer<RecordingDownloadsNotifier> self(this);
    DownloadService *service = deps_.downloadService ? deps_.downloadService() : nullptr;
    if (service && (before->status == DownloadStatus::Downloading || before->status == DownloadStatus::Queued)) {
        auto cancelling = service->cancelRecording(recordingId);
        co_await std::move(cancelling);
        if (!self)
            co_return;
    }
    // The copy may have finished while the cancel was on its way.
    const std::optional<RecordingDownload> now = entry(recordingId);
    const std::optional<QString> path = now ? now->filePath : before->filePath;
    if (service) {
        auto deleting = service->deleteFile(path);
        co_await std::move(deleting);
        if (!self)
            co_return;
    }
    sessions_.remove(recordingId);
    remove(recordingId);
}

bool RecordingDownloadsNotifier::isCurrent(const QString &recordingId, quint64 session) const
{
    return sessions_.value(recordingId) == session && state_.contains(recordingId);
}

void RecordingDownloadsNotifier::publish(QMap<QString, RecordingDownload> next, bool store)
{
    state_ = std::move(next);
    Q_EMIT stateChanged();
    if (store)
        persist();
}

void RecordingDownloadsNotifier::persist() const
{
    if (!preferences_)
        return;
    json::Object registry;
    for (auto it = state_.constBegin(); it != state_.constEnd(); ++it)
        registry.add(it.key(), it->toJson());
    try {
        preferences_->setText(preferenceKey, QString::fromUtf8(registry.toJson()));
    } catch (const std::exception &e) {
        // The registry is never read back; a failed write loses nothing this run relies on.
        qInfo().noquote() << QStringLiteral("Failed to save recording downloads registry: ") +
                                 QString::fromUtf8(e.what());
    }
}

} // namespace wavorly
