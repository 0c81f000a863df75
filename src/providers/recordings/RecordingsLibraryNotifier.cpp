#include "providers/recordings/RecordingsLibraryNotifier.h"

#include "core/Async.h"
#include "models/RecordLists.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

namespace wavorly {

namespace {

// A record is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 kMaxSidecarBytes = 1024 * 1024;

QString absolute(const QString &path) { return QFileInfo(path).absoluteFilePath(); }


// Written whole or not at all, so a crash mid-write never leaves half a record. The account the track
// was captured for goes with it: it is uploaded only as that account.
bool writeSidecar(const Recording &recording, const std::optional<QString> &account, QString *error)
{
    QSaveFile file(RecordingsLibraryNotifier::sidecarPath(*recording.filePath));
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    std::vector<json::Value::Member> members = recording.toJson().members();
    if (account)
        members.emplace_back(QStringLiteral("account"), *account);
    file.write(json::Value::object(std::move(members)).toJson());
    if (!file.commit()) {
        *error = file.errorString();
        return false;
    }
    return true;
}

// The record, and into `account` the account it was captured for (none in a record from before
// accounts were kept).
Recording readSidecar(const QString &sidecar, std::optional<QString> *account)
{
    QFile file(sidecar);
    if (!file.open(QIODevice::ReadOnly))
        throw WavorlyException(file.errorString());
    if (file.size() > kMaxSidecarBytes)
        throw WavorlyException(QStringLiteral("too large to be an upload record"));
    const QJsonObject object = json::parseObject(file.readAll());
    *account = json::ObjectReader(object, QStringLiteral("upload record")).optionalText(QStringLiteral("account"));
    return Recording::fromJson(object);
}

} // namespace

bool RecordingsLibraryState::operator==(const RecordingsLibraryState &other) const
{
    return isLoading == other.isLoading && error == other.error && sameRecords(recordings, other.recordings);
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

QString RecordingsLibraryNotifier::sidecarPath(const QString &filePath)
{
    return filePath + QStringLiteral(".json");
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
    const std::optional<QString> token = deps_.accessToken();
    if (!hasToken(token)) {
        setState({});
        co_return;
    }
    const QPointer<RecordingsLibraryNotifier> self(this);
    const int account = account_;
    auto api = deps_.api();
    // The old list is not kept: screens show the spinner until the answer comes.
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
    // First, so that the details outlive a refusal, a crash or a capture made while signed out.
    QString error;
    if (!writeSidecar(recording, account, &error))
        qWarning().noquote() << QStringLiteral("Failed to keep the details of a recording for its upload: ") + error;
    auto pending = upload(std::move(recording), std::move(account));
    co_await std::move(pending);
}

QCoro::Task<void> RecordingsLibraryNotifier::uploadPending()
{
    if (!hasToken(deps_.accessToken()))
        co_return;
    const QPointer<RecordingsLibraryNotifier> self(this);
    const QDir folder(deps_.recordingsFolder);
    const QStringList sidecars = folder.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (const QString &name : sidecars) {
        if (!self)
            co_return;
        const QString sidecar = folder.filePath(name);
        const QString track = sidecar.chopped(5);
        if (!QFileInfo(track).isFile()) {
            QFile::remove(sidecar); // its track was uploaded or thrown away
            continue;
        }
        if (isUploading(track))
            continue;
        Recording recording;
        std::optional<QString> account;
        try {
            recording = readSidecar(sidecar, &account);
        } catch (const std::exception &e) {
            if (!reportedBroken_.contains(sidecar)) {
                reportedBroken_.insert(sidecar);
                qWarning().noquote() << QStringLiteral("Skipping an unreadable upload record ") + sidecar +
                                            QStringLiteral(": ") + wavorly::errorText(e);
            }
            continue;
        }
        if (account && account != currentAccount())
            continue; // another account's capture: it waits for that account
        recording.filePath = track; // the record may have been written under another path
        auto pending = upload(std::move(recording), std::move(account));
        co_await std::move(pending);
    }
}

std::optional<QString> RecordingsLibraryNotifier::currentAccount() const
{
    return deps_.account ? deps_.account() : std::nullopt;
}

QCoro::Task<void> RecordingsLibraryNotifier::upload(Recording recording, std::optional<QString> account)
{
    const std::optional<QString> token = deps_.accessToken();
    if (!hasToken(token))
        co_return;
    if (account && account != currentAccount())
        co_return; // captured for another account: its record keeps it until that account signs in
    const QString path = *recording.filePath;
    const QString key = absolute(path);
    if (inFlight_.contains(key))
        co_return;
    inFlight_.insert(key);
    const QPointer<RecordingsLibraryNotifier> self(this);
    bool uploaded = false;
    try {
        auto file = std::make_shared<QFile>(path);
        if (!file->open(QIODevice::ReadOnly))
            throw WavorlyException(QStringLiteral("Cannot open ") + path + QStringLiteral(": ") + file->errorString());
        const qint64 length = file->size();
        auto api = deps_.api();
        auto pending = api->uploadStream(token, recording, file, length, uploadName(path));
        co_await std::move(pending);
        uploaded = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("Failed to upload recording: ") + wavorly::errorText(e);
    }
    // The server has it: the track goes, then its record, even when this holder is gone. A track that
    // cannot be deleted loses its record all the same, or it would be offered again.
    if (uploaded) {
        QFile track(path);
        if (track.exists() && !track.remove())
            qWarning().noquote() << QStringLiteral("Failed to delete local recording file: ") + track.errorString();
        QFile::remove(sidecarPath(path));
    }
    if (!self)
        co_return;
    inFlight_.remove(key);
    if (uploaded) {
        auto reload = load();
        co_await std::move(reload);
    }
}

} // namespace wavorly
