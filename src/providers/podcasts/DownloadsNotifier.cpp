/*
 * Loads a stored registry of podcast downloads and tells playback which episodes have a usable
 * local file. load() parses the preference text into PodcastDownload records, downgrades those
 * that can't be played and publishes the map through setState(). localFile() then looks up an
 * episode in that map and repeats the file check. Both rely on fileInsideFolder(), which compares
 * canonical paths, so links and ".." can't disguise where a file lies.
 */
#include "providers/podcasts/DownloadsNotifier.h"

#include "core/Preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <array>

namespace wavorly {

namespace {

// The one table for both directions, so a status written by toJson() can be read back by
// fromJson().
constexpr std::array<std::pair<DownloadStatus, const char16_t *>, 4> kStatusNames{{
    {DownloadStatus::Queued, u"queued"},
    {DownloadStatus::Downloading, u"downloading"},
    {DownloadStatus::Downloaded, u"downloaded"},
    {DownloadStatus::Failed, u"failed"},
}};

} // namespace

QString downloadStatusName(DownloadStatus status)
{
    for (const auto &[value, name] : kStatusNames)
        if (value == status)
            return QString::fromUtf16(name);
    return {};
}

// The comparison is exact and case-sensitive: "Downloaded" gives none.
std::optional<DownloadStatus> downloadStatusFromName(const QString &name)
{
    for (const auto &[value, known] : kStatusNames)
        if (name == QStringView(known))
            return value;
    return std::nullopt;
}

QString downloadStatusText(DownloadStatus status)
{
    return QStringLiteral("DownloadStatus.") + downloadStatusName(status);
}

std::optional<QString> fileInsideFolder(const QString &path, const QString &folder)
{
    // A relative path would be resolved against the working directory, which has nothing to do
    // with the registry's folder.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || folder.isEmpty())
        return std::nullopt;
    const QFileInfo file(path);
    // canonicalFilePath is empty for a path that does not exist.
    const QString canonicalFile = file.canonicalFilePath();
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (canonicalFile.isEmpty() || canonicalFolder.isEmpty() || !QFileInfo(canonicalFile).isFile())
        return std::nullopt;
    // The closing slash makes the match end at a folder boundary: without it, "/data/podcasts"
    // would also accept "/data/podcasts-old/a.mp3". A root folder already ends in a slash and
    // mustn't get a second one.
    const QString prefix = canonicalFolder.endsWith(u'/') ? canonicalFolder : canonicalFolder + u'/';
    if (!canonicalFile.startsWith(prefix))
        return std::nullopt;
    // Returns the resolved path rather than the one passed in, so the caller opens the file that
    // was checked.
    return canonicalFile;
}

PodcastDownload PodcastDownload::fromJson(const QJsonObject &json)
{
    const json::ObjectReader r(json, QStringLiteral("PodcastDownload"));
    PodcastDownload d;
    d.episode = PodcastEpisode::fromJson(r.requiredObject(QStringLiteral("episode")));
    d.show = Podcast::fromJson(r.requiredObject(QStringLiteral("show")));
    // An absent status leaves the default Queued, which load() later turns into Failed; only a
    // name that is present but unknown is an error.
    if (const auto name = r.optionalText(QStringLiteral("status"))) {
        const auto status = downloadStatusFromName(*name);
        if (!status)
            r.fail(QStringLiteral("status"), QStringLiteral("one of queued, downloading, downloaded, failed"));
        // Reached only with a known name, since fail() throws; otherwise this would dereference an
        // empty optional.
        d.status = *status;
    }
    d.filePath = r.optionalText(QStringLiteral("file_path"));
    d.progress = r.optionalReal(QStringLiteral("progress")).value_or(0.0);
    d.bytesTotal = r.integer(QStringLiteral("bytes_total"), -1);
    d.downloadedAt = r.lenientDateTime(QStringLiteral("downloaded_at"));
    return d;
}

json::Value PodcastDownload::toJson() const
{
    return json::Object()
        .add(QStringLiteral("episode"), episode.toJson())
        .add(QStringLiteral("show"), show.toJson())
        .add(QStringLiteral("status"), downloadStatusName(status))
        .add(QStringLiteral("file_path"), filePath)
        .add(QStringLiteral("progress"), progress)
        .add(QStringLiteral("bytes_total"), bytesTotal)
        .add(QStringLiteral("downloaded_at"),
             downloadedAt ? json::Value(json::formatDateTime(*downloadedAt)) : json::Value(nullptr));
}

PodcastDownload PodcastDownload::withStatus(DownloadStatus next) const
{
    PodcastDownload copy = *this;
    copy.status = next;
    return copy;
}

// Qt builds this location from the application and organisation names, so they must be set before
// the call.
QString DownloadsNotifier::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/podcasts");
}

DownloadsNotifier::DownloadsNotifier(std::shared_ptr<Preferences> preferences, QString folder, QObject *parent)
    : QObject(parent), preferences_(std::move(preferences)), folder_(std::move(folder))
{
    // The signal sent from here comes before anyone can connect to the new object; its users have
    // to read state() once themselves.
    load();
}

void DownloadsNotifier::load()
{
    const std::optional<QString> text = preferences_ ? preferences_->text(preferenceKey) : std::nullopt;
    // With no preferences or no stored text, the state stays as it is and no signal is sent.
    if (!text)
        return;
    // Filled separately from state_, so a failure halfway through never exposes part of a
    // registry.
    QMap<QString, PodcastDownload> next;
    try {
        const QJsonObject stored = json::parseObject(text->toUtf8());
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            // One bad entry rejects the whole registry: the exception leaves the loop and the
            // handler clears the entries already read.
            if (!it.value().isObject())
                throw json::JsonError(QStringLiteral("podcast_downloads: \"%1\" must be an object").arg(it.key()));
            PodcastDownload entry = PodcastDownload::fromJson(it.value().toObject());
            // Queued and interrupted downloads, and finished ones whose file is gone or lies outside
            // the folder, cannot be played: they read as failed.
            const bool playable = entry.status == DownloadStatus::Downloaded && entry.filePath &&
                                  fileInsideFolder(*entry.filePath, folder_);
            // The downgrade is made on the copy in memory; the stored text keeps its original
            // status.
            next.insert(it.key(), playable ? entry : entry.withStatus(DownloadStatus::Failed));
        }
    } catch (const std::exception &e) {
        qInfo().noquote() << QStringLiteral("Failed to load downloads registry: ") + QString::fromUtf8(e.what());
        next.clear();
    }
    // Also reached after a failed read, so listeners learn that the registry is now empty.
    setState(std::move(next));
}

// An entry that load() marked Failed stays unavailable even if its file comes back, until the next
// load(). A file that vanished after the load gives none here, though its entry still says
// Downloaded.
std::optional<QString> DownloadsNotifier::localFile(const QString &episodeId) const
{
    const auto it = state_.constFind(episodeId);
    if (it == state_.constEnd() || it->status != DownloadStatus::Downloaded || !it->filePath)
        return std::nullopt;
    return fileInsideFolder(*it->filePath, folder_);
}

void DownloadsNotifier::setState(QMap<QString, PodcastDownload> next)
{
    // Entries hold records without equality; the registry changes once a run, so every load notifies.
    state_ = std::move(next);
    // Sent after the assignment, so a slot that calls state() sees the new entries.
    Q_EMIT stateChanged();
}

} // namespace wavorly
