#include "providers/recordings/RecordingsLibraryNotifier.h"

#include "core/Async.h"
#include "models/RecordLists.h"
#include "services/PendingUploads.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

namespace wavorly {

namespace {

// A legacy record is a few hundred bytes; anything far larger is not one.
constexpr qint64 kMaxLegacyRecordBytes = 1024 * 1024;

QString absolute(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

// Thousands of records take far longer to read than one turn of the event loop may. A plain function:
// a lambda made inside a coroutine body may be destroyed twice (g++ 12).
QCoro::Task<QList<PendingUpload>> scanTracks(QString folder)
{
    return onWorkerThread(
        [folder = std::move(folder)] { return pendinguploads::scan(folder, {PendingUpload::Kind::track}); });
}

// A record an earlier version wrote beside `track`: our recording's JSON, naming that very track as a
// captured stream. Anything else (a user's notes, another program's file) is not one.
std::optional<Recording> readLegacyRecord(const QString &record, const QString &track)
{
    QFile file(record);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxLegacyRecordBytes)
        return std::nullopt;
    try {
        Recording recording = Recording::fromJson(json::parseObject(file.readAll()));
        const QString named = recording.filePath.value_or(QString());
        if (recording.id.isEmpty() || recording.source != RecordingSource::Stream ||
            RecordingsLibraryNotifier::uploadName(named) != QFileInfo(track).fileName())
            return std::nullopt;
        recording.filePath = track;
        return recording;
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// The record keeps the refusal, so that neither a start nor a sign-in sends the track again by itself.
// A record of an earlier version (not one of ours) is left as it is.
void keepRefusal(const QString &record, const Recording &recording, const std::optional<QString> &account,
                 int status)
{
    if (!pendinguploads::isRecordName(record))
        return;
    std::optional<PendingUpload> kept = pendinguploads::read(record);
    if (!kept) {
        kept.emplace();
        kept->recording = recording;
        kept->recordPath = record;
        kept->account = account;
    }
    kept->refused = status;
    QString error;
    if (!pendinguploads::write(*kept, &error))
        qWarning().noquote() << QStringLiteral("Failed to keep the refusal of a recording's upload: ") + error;
}

} // namespace

bool RecordingsLibraryState::operator==(const RecordingsLibraryState &other) const
{
    // Field by field: writing thousands of recordings out as JSON to compare them held the UI thread
    // up at every reload.
    return isLoading == other.isLoading && error == other.error && recordings == other.recordings;
}

RecordingsLibraryNotifier::RecordingsLibraryNotifier(RecordingsLibraryDependencies deps, QObject *parent)
    : QObject(parent), deps_(std::move(deps))
{
}

RecordingsLibraryNotifier::~RecordingsLibraryNotifier() = default;

QVariantList RecordingsLibraryNotifier::recordingsVariant() const
{
    return variantList(state_.recordings);
}

void RecordingsLibraryNotifier::setState(RecordingsLibraryState next)
{
    if (next == state_)
        return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

QString RecordingsLibraryNotifier::uploadName(const QString &filePath)
{
    const qsizetype cut = std::max(filePath.lastIndexOf(u'/'), filePath.lastIndexOf(u'\\'));
    return filePath.mid(cut + 1);
}

bool RecordingsLibraryNotifier::isUploading(const QString &filePath) const
{
    return inFlight_.contains(absolute(filePath));
}

void RecordingsLibraryNotifier::refresh()
{
    detach(load(), QStringLiteral("recordings load"));
}

void RecordingsLibraryNotifier::onAccountChanged()
{
    ++account_;
    setState({});
    refresh();
}

QCoro::Task<void> RecordingsLibraryNotifier::load()
{
    return fetch(false);
}

QCoro::Task<void> RecordingsLibraryNotifier::fetch(bool keepList)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!hasToken(token)) {
        setState({});
        co_return;
    }
    const QPointer<RecordingsLibraryNotifier> self(this);
    const int account = account_;
    auto api = deps_.api();
    // The old list is not kept: screens show the spinner until the answer comes. After an upload it
    // is: a sweep of thousands would otherwise blank and rebuild the screen's list at every reload.
    if (!keepList)
        setState({.isLoading = true});
    try {
        auto pending = api->list(token);
        QList<Recording> recordings = co_await std::move(pending);
        if (self && self->account_ == account)
            setState({.recordings = std::move(recordings)});
    } catch (...) {
        if (self && self->account_ == account)
            setState({.error = std::current_exception()});
    }
}

QCoro::Task<QList<RecordingSearchHit>> RecordingsLibraryNotifier::search(QString text)
{
    const std::optional<QString> token = deps_.accessToken();
    const QString trimmed = text.trimmed();
    if (!hasToken(token) || trimmed.size() < 2)
        co_return {};
    auto api = deps_.api();
    co_return co_await api->search(token, trimmed);
}

QCoro::Task<qint64> RecordingsLibraryNotifier::bulk(QStringList ids, BulkChange change)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!hasToken(token) || ids.isEmpty())
        co_return 0;
    const QPointer<RecordingsLibraryNotifier> self(this);
    auto api = deps_.api();
    auto pending = api->bulk(token, std::move(ids), std::move(change));
    const qint64 applied = co_await std::move(pending);
    if (self) {
        auto reload = load();
        co_await std::move(reload);
    }
    co_return applied;
}

QCoro::Task<void> RecordingsLibraryNotifier::updateRecording(QString id, MetadataChange change)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!hasToken(token))
        co_return;
    const QPointer<RecordingsLibraryNotifier> self(this);
    auto api = deps_.api();
    auto pending = api->updateMetadata(token, std::move(id), std::move(change));
    co_await std::move(pending); // the reload brings the changed recording
    if (self) {
        auto reload = load();
        co_await std::move(reload);
    }
}

QCoro::Task<Recording> RecordingsLibraryNotifier::cropRecording(QString id, double startSec, double endSec)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!hasToken(token))
        throw WavorlyException(QStringLiteral("Not logged in"));
    const QPointer<RecordingsLibraryNotifier> self(this);
    auto api = deps_.api();
    auto pending = api->crop(token, std::move(id), startSec, endSec);
    const Recording cropped = co_await std::move(pending);
    if (self) {
        auto reload = load();
        co_await std::move(reload);
    }
    co_return cropped;
}

QCoro::Task<void> RecordingsLibraryNotifier::deleteRecording(QString id)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!hasToken(token))
        co_return;
    const QPointer<RecordingsLibraryNotifier> self(this);
    auto api = deps_.api();
    auto pending = api->remove(token, std::move(id));
    co_await std::move(pending);
    if (self) {
        auto reload = load();
        co_await std::move(reload);
    }
}

QCoro::Task<void> RecordingsLibraryNotifier::uploadRecording(Recording recording, std::optional<QString> account)
{
    if (!recording.filePath || recording.filePath->isEmpty())
        co_return;
    if (isUploading(*recording.filePath))
        co_return;
    // The capture keeps its record, naming its account; a track from anywhere else gets one first, so
    // that its details outlive a refusal, a crash or a capture made while signed out.
    const QString record = pendinguploads::recordPathFor(*recording.filePath);
    if (!QFileInfo::exists(record)) {
        PendingUpload pending;
        pending.recording = recording;
        pending.recordPath = record;
        pending.account = account;
        QString error;
        if (!pendinguploads::write(pending, &error))
            qWarning().noquote() << QStringLiteral("Failed to keep the details of a recording for its upload: ") + error;
    }
    const QPointer<RecordingsLibraryNotifier> self(this);
    auto sending = upload(std::move(recording), record, std::move(account));
    if (co_await std::move(sending) && self) {
        auto reload = reloadAfterUpload();
        co_await std::move(reload);
    }
}

QCoro::Task<void> RecordingsLibraryNotifier::reloadAfterUpload()
{
    return reloadCovering(++changes_);
}

QCoro::Task<void> RecordingsLibraryNotifier::reloadCovering(quint64 change)
{
    // A reload under way may have started before that change: then the next one is shared.
    const QPointer<RecordingsLibraryNotifier> self(this);
    while (self && reloadedUpTo_ < change) {
        auto flight = reloads_.join(reloadStep());
        co_await std::move(flight);
    }
}

std::function<QCoro::Task<bool>()> RecordingsLibraryNotifier::reloadStep()
{
    return [this]() -> QCoro::Task<bool> {
        const QPointer<RecordingsLibraryNotifier> self(this);
        const quint64 covers = changes_;
        auto reload = fetch(true);
        co_await std::move(reload);
        if (self)
            reloadedUpTo_ = std::max(reloadedUpTo_, covers);
        co_return true;
    };
}

QCoro::Task<void> RecordingsLibraryNotifier::uploadPending()
{
    if (!hasToken(deps_.accessToken()))
        co_return;
    const QPointer<RecordingsLibraryNotifier> self(this);
    auto scanning = scanTracks(deps_.recordingsFolder);
    const QList<PendingUpload> tracks = co_await std::move(scanning);
    bool uploadedAny = false;
    for (PendingUpload track : tracks) {
        if (!self)
            co_return;
        const QString path = track.audioPath();
        const QFileInfo audio(path);
        if (!audio.isFile()) {
            QFile::remove(track.recordPath); // its track was uploaded or thrown away
            continue;
        }
        if (isUploading(path) || pendinguploads::isBeingWritten(path))
            continue;
        if (track.account && track.account != currentAccount())
            continue; // another account's capture: it waits for that account
        if (track.refused)
            continue; // refused for good: it waits for the user's Retry in the upload queue
        if (track.state == PendingUpload::State::writing) {
            // The process died while writing it: the track is what reached the disk.
            if (audio.size() == 0) {
                pendinguploads::remove(track);
                continue;
            }
            track.recording.fileSize = audio.size();
            track.recording.endedAt = audio.lastModified();
        }
        auto sending = upload(track.recording, track.recordPath, track.account);
        if (co_await std::move(sending) && self) {
            // The list follows while the sweep goes on, without holding it up.
            uploadedAny = true;
            detach(reloadAfterUpload(), QStringLiteral("recordings reload"));
        }
    }
    if (self && !deps_.legacyFolder.isEmpty()) {
        auto legacy = uploadLegacy();
        co_await std::move(legacy);
    }
    if (self && uploadedAny) {
        auto reload = reloadCovering(changes_);
        co_await std::move(reload);
    }
}

QCoro::Task<void> RecordingsLibraryNotifier::uploadLegacy()
{
    const QPointer<RecordingsLibraryNotifier> self(this);
    const QDir folder(deps_.legacyFolder);
    const QStringList records = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : records) {
        if (!self)
            co_return;
        const QString record = folder.filePath(name);
        const QString track = record.chopped(5);
        // A record without its track may be anyone's: it stays.
        if (!QFileInfo(track).isFile() || isUploading(track))
            continue;
        std::optional<Recording> recording = readLegacyRecord(record, track);
        if (!recording)
            continue;
        // Written before accounts were kept: it goes up as whoever is signed in.
        auto sending = upload(std::move(*recording), record, std::nullopt);
        if (co_await std::move(sending) && self) {
            auto reload = reloadAfterUpload();
            co_await std::move(reload);
        }
    }
}

std::optional<QString> RecordingsLibraryNotifier::currentAccount() const
{
    return deps_.account ? deps_.account() : std::nullopt;
}

QCoro::Task<bool> RecordingsLibraryNotifier::upload(Recording recording, QString record, std::optional<QString> account)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!hasToken(token))
        co_return false;
    if (account && account != currentAccount())
        co_return false; // captured for another account: its record keeps it until that account signs in
    const QString path = *recording.filePath;
    const QString key = absolute(path);
    if (inFlight_.contains(key))
        co_return false;
    inFlight_.insert(key);
    const QPointer<RecordingsLibraryNotifier> self(this);
    bool uploaded = false;
    std::optional<int> refused;
    try {
        QString why;
        const std::shared_ptr<QFile> file = pendinguploads::openOwnAudio(path, &why);
        if (!file)
            throw WavorlyException(QStringLiteral("Cannot open ") + path + QStringLiteral(": ") + why);
        const qint64 length = file->size();
        HttpTimeouts timeouts;
        timeouts.total = deps_.uploadTimeBase +
                         std::chrono::seconds(length / std::max<qint64>(1, deps_.slowestBytesPerSecond));
        auto api = deps_.api();
        auto pending = api->uploadStream(token, recording, file, length, uploadName(path), {}, timeouts);
        co_await std::move(pending);
        uploaded = true;
    } catch (const UploadFailed &e) {
        qWarning().noquote() << QStringLiteral("Failed to upload recording: ") + wavorly::errorText(e);
        if (e.refusedForGood())
            refused = e.status();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("Failed to upload recording: ") + wavorly::errorText(e);
    }
    if (refused)
        keepRefusal(record, recording, account, *refused);
    // The server has it: the track goes, then its record, even when this holder is gone. A track that
    // cannot be deleted loses its record all the same, or it would be offered again.
    if (uploaded) {
        QFile track(path);
        if (track.exists() && !track.remove())
            qWarning().noquote() << QStringLiteral("Failed to delete local recording file: ") + track.errorString();
        QFile::remove(record);
    }
    if (!self)
        co_return uploaded;
    inFlight_.remove(key);
    if (refused)
        Q_EMIT trackRefused();
    co_return uploaded;
}

} // namespace wavorly
