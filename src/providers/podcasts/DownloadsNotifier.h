#pragma once
// The registry of podcast episodes stored as local files (episode id -> PodcastDownload), kept in the
// preference "podcast_downloads". Playback plays the local file of a finished download instead of
// streaming the episode. This build downloads nothing: the registry is only read.
//
// Also home of DownloadStatus, which the recordings' offline copies share, and of the one check that a
// file a registry names really is a file inside that registry's own folder.

#include "core/Json.h"
#include "models/Podcast.h"
#include "models/PodcastEpisode.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

namespace wavorly {

class Preferences;

enum class DownloadStatus { Queued, Downloading, Downloaded, Failed };

// Stored by name: "queued", "downloading", "downloaded", "failed".
QString downloadStatusName(DownloadStatus status);
std::optional<DownloadStatus> downloadStatusFromName(const QString &name);
// "DownloadStatus.downloaded".
QString downloadStatusText(DownloadStatus status);

// The canonical path of `path` when it is an absolute path to an existing regular file inside `folder`
// (symbolic links resolved on both sides), else none. A registry is a file anyone can edit: a path in
// it must never lead playback to a file elsewhere.
std::optional<QString> fileInsideFolder(const QString &path, const QString &folder);

struct PodcastDownload
{
    PodcastEpisode episode;
    Podcast show;
    DownloadStatus status = DownloadStatus::Queued;
    std::optional<QString> filePath;
    double progress = 0.0;  // fraction 0..1
    qint64 bytesTotal = -1; // -1 while the size is not known
    std::optional<QDateTime> downloadedAt;

    // Throws json::JsonError without an "episode" or "show" object, for a status name outside the four
    // and for a value of the wrong type; missing or null values take the defaults above, and a
    // "downloaded_at" that does not parse reads as none.
    static PodcastDownload fromJson(const QJsonObject &json);
    // "episode", "show", "status", "file_path", "progress", "bytes_total", "downloaded_at" in that
    // order; file path and time as null when absent.
    json::Value toJson() const;

    PodcastDownload withStatus(DownloadStatus next) const;
};

class DownloadsNotifier : public QObject
{
    Q_OBJECT
public:
    static inline const QString preferenceKey = QStringLiteral("podcast_downloads");

    // The folder episode files live in: AppDataLocation/podcasts.
    static QString defaultFolder();

    // Reads the stored registry at once (see load). `folder` is where this registry's files may live.
    DownloadsNotifier(std::shared_ptr<Preferences> preferences, QString folder, QObject *parent = nullptr);

    const QMap<QString, PodcastDownload> &state() const { return state_; }
    const QString &folder() const { return folder_; }

    // Replaces the state with the stored registry. A finished entry keeps its status only while its
    // file exists inside the folder; every other entry reads as failed. A registry that does not read
    // leaves the state empty and prints "Failed to load downloads registry: <error>".
    void load();

    // The path playback plays for the episode: the file of a finished download, checked again now
    // (it may have gone since the load); none otherwise.
    std::optional<QString> localFile(const QString &episodeId) const;

Q_SIGNALS:
    void stateChanged();

private:
    void setState(QMap<QString, PodcastDownload> next);

    std::shared_ptr<Preferences> preferences_;
    QString folder_;
    QMap<QString, PodcastDownload> state_;
};

} // namespace wavorly
