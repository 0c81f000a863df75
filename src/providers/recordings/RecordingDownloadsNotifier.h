#pragma once
// The registry of offline copies of recordings (recording id -> RecordingDownload): a recording's audio
// kept in AppDataLocation/recordings so that playback plays the local file instead of the server URL.
// Every change replaces the map and writes it to the preference "recording_downloads"; the registry is
// never read back, so it starts empty at every start of the app.
//
// For now only what playback needs: finding a finished copy, and recording one.

#include "core/Json.h"
#include "models/Recording.h"
#include "providers/podcasts/DownloadsNotifier.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace wavorly {

class Preferences;

struct RecordingDownload
{
    Recording recording;
    DownloadStatus status = DownloadStatus::Queued;
    std::optional<QString> filePath; // absolute path of the finished file
    double progress = 0.0;           // as the transfer manager reports it
    std::optional<QDateTime> downloadedAt;

    // "recording", "status", "file_path", "progress", "downloaded_at" in that order; file path and time
    // as null when absent.
    json::Value toJson() const;

    // The recording never changes; values not given stay as they are.
    RecordingDownload copyWith(DownloadStatus nextStatus, std::optional<QString> nextFilePath = {},
                               std::optional<double> nextProgress = {},
                               std::optional<QDateTime> nextDownloadedAt = {}) const;
};

class RecordingDownloadsNotifier : public QObject
{
    Q_OBJECT
public:
    static inline const QString preferenceKey = QStringLiteral("recording_downloads");

    // The folder offline copies live in: AppDataLocation/recordings.
    static QString defaultFolder();

    // `preferences` may be none: nothing is then written. `folder` is where this registry's files may live.
    RecordingDownloadsNotifier(std::shared_ptr<Preferences> preferences, QString folder, QObject *parent = nullptr);

    const QMap<QString, RecordingDownload> &state() const { return state_; }
    const QString &folder() const { return folder_; }
    std::optional<RecordingDownload> entry(const QString &recordingId) const;

    // The path playback plays for the recording: the file of a finished copy, when it still exists and
    // lies inside the folder; none otherwise.
    std::optional<QString> localFile(const QString &recordingId) const;

    // Set or remove the one entry keyed by its recording id, notify, then persist the whole registry.
    void put(const RecordingDownload &download);
    void remove(const QString &recordingId);

Q_SIGNALS:
    void stateChanged();

private:
    void publish(QMap<QString, RecordingDownload> next);
    void persist() const;

    std::shared_ptr<Preferences> preferences_;
    QString folder_;
    QMap<QString, RecordingDownload> state_;
};

} // namespace wavorly
