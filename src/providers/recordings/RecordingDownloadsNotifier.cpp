#include "providers/recordings/RecordingDownloadsNotifier.h"

#include "core/Preferences.h"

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
    QMap<QString, RecordingDownload> next = state_;
    next.insert(download.recording.id, download);
    publish(std::move(next));
}

void RecordingDownloadsNotifier::remove(const QString &recordingId)
{
    if (!state_.contains(recordingId))
        return;
    QMap<QString, RecordingDownload> next = state_;
    next.remove(recordingId);
    publish(std::move(next));
}

void RecordingDownloadsNotifier::publish(QMap<QString, RecordingDownload> next)
{
    state_ = std::move(next);
    Q_EMIT stateChanged();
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
