#pragma once
// The registry of offline copies of recordings (recording id -> RecordingDownload): a recording's audio
// kept in AppDataLocation/recordings so that playback plays the local file instead of the server URL.
// Every change replaces the map; a change of an entry's state (not a progress step alone) writes it to
// the preference "recording_downloads", with the progress of the moment. The registry is never read back, so it starts empty at every start of the app. Copies are made and removed through
// the download service, whose reports come back on the UI thread.

#include "core/Json.h"
#include "platform/TransferManager.h"
#include "models/Recording.h"
#include "providers/podcasts/DownloadsNotifier.h"

#include <QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;
class DownloadService;
class Preferences;
class RecordingsApi;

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
    // The form toJson writes, read back strictly (json::JsonError for a missing recording or status, a
    // status name outside the four, a value of the wrong type).
    static RecordingDownload fromJson(const QJsonObject &json);

    // The recording never changes; values not given stay as they are.
    RecordingDownload copyWith(DownloadStatus nextStatus, std::optional<QString> nextFilePath = {},
                               std::optional<double> nextProgress = {},
                               std::optional<QDateTime> nextDownloadedAt = {}) const;
};

// What making and removing copies needs; without it the registry only records and looks up.
struct RecordingDownloadsDependencies
{
    std::function<std::optional<QString>()> accessToken;
    std::function<std::shared_ptr<RecordingsApi>()> recordingsApi;
    // Made on first use: nothing starts the transfer thread before the first copy.
    std::function<DownloadService *()> downloadService;
    std::shared_ptr<Clock> clock;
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
    RecordingDownloadsNotifier(std::shared_ptr<Preferences> preferences, QString folder,
                               RecordingDownloadsDependencies deps, QObject *parent = nullptr);

    const QMap<QString, RecordingDownload> &state() const { return state_; }
    const QString &folder() const { return folder_; }
    std::optional<RecordingDownload> entry(const QString &recordingId) const;

    // The path playback plays for the recording: the file of a finished copy, when it still exists and
    // lies inside the folder; none otherwise.
    std::optional<QString> localFile(const QString &recordingId) const;

    // Set or remove the one entry keyed by its recording id, notify, then persist the whole registry
    // unless only the entry's progress changed.
    void put(const RecordingDownload &download);
    void remove(const QString &recordingId);

    // Starts a copy unless one exists that has not failed, or nobody is signed in. Returns once the
    // transfer is started; its reports and its end update the entry later.
    QCoro::Task<void> download(Recording recording);
    // Cancels a copy that is still running, deletes its file and removes the entry.
    QCoro::Task<void> deleteDownload(QString recordingId);

Q_SIGNALS:
    void stateChanged();

private:
    void publish(QMap<QString, RecordingDownload> next, bool store = true);
    void persist() const;
    QCoro::Task<void> follow(Recording recording, Headers headers, QUrl url, quint64 session);
    bool isCurrent(const QString &recordingId, quint64 session) const;

    RecordingDownloadsDependencies deps_;
    // The copy each entry belongs to: reports of a copy that was removed or replaced change nothing.
    QHash<QString, quint64> sessions_;
    quint64 nextSession_ = 0;

    std::shared_ptr<Preferences> preferences_;
    QString folder_;
    QMap<QString, RecordingDownload> state_;
};

} // namespace wavorly
