/*
 * Keeps a small JSON record for each audio file that waits for upload, and finds those files again
 * from the folder alone. write() replaces a record in one step; read() loads one, and scan() lists
 * a folder. A record that cannot be read does not lose its audio: scan() then rebuilds an entry
 * from the file's name and times. The open functions decide whether a link may be followed, and
 * remove() deletes audio only when it is ours. Files still being written are tracked in memory,
 * apart from the records.
 */
#include "services/PendingUploads.h"

#include "core/Errors.h"
#include "core/Json.h"
#include "core/OwnerOnly.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QUuid>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace wavorly::pendinguploads {

namespace {

const QString kRecordSuffix = QStringLiteral(".upload.json");
// The key that tells our records from other JSON files; its value is the format version, which
// readRecord() requires to be 1.
const QString kMarker = QStringLiteral("wavorlyUpload");
// A record is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 kMaxRecordBytes = 1024 * 1024;

// These names are stored on disk and compared again in readRecord(), so both places must change
// together.
QString kindName(PendingUpload::Kind kind)
{
    switch (kind) {
    case PendingUpload::Kind::take:
        return QStringLiteral("take");
    case PendingUpload::Kind::file:
        return QStringLiteral("file");
    case PendingUpload::Kind::track:
        break;
    }
    return QStringLiteral("track");
}

QString stateName(PendingUpload::State state)
{
    switch (state) {
    case PendingUpload::State::writing:
        return QStringLiteral("writing");
    case PendingUpload::State::cut:
        return QStringLiteral("cut");
    case PendingUpload::State::closed:
        break;
    }
    return QStringLiteral("closed");
}

// One set for the whole process, in memory only: after a restart or a crash no file counts as
// being written.
QSet<QString> &beingWritten()
{
    static QSet<QString> paths;
    return paths;
}

// Makes a relative and an absolute spelling of one path match. Symbolic links are not resolved.
QString absolute(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

} // namespace

// "mic-x.m4a" gives "mic-x.m4a.upload.json"; scan() cuts the suffix off again to find the audio.
QString recordPathFor(const QString &audioPath) { return audioPath + kRecordSuffix; }

// A picked file stays where the user has it, so its record is named by id. scan() knows such a
// record by the prefix even when its content is unreadable.
QString pickedRecordPath(const QString &folder, const QString &id)
{
    return QDir(folder).filePath(QStringLiteral("picked-") + id + kRecordSuffix);
}

bool isRecordName(const QString &fileName) { return fileName.endsWith(kRecordSuffix); }

bool prepareFolder(const QString &folder) { return makeOwnerOnlyFolder(folder); }

bool write(const PendingUpload &upload, QString *error)
{
    QJsonObject object;
    object.insert(kMarker, 1);
    object.insert(QStringLiteral("kind"), kindName(upload.kind));
    object.insert(QStringLiteral("state"), stateName(upload.state));
    object.insert(QStringLiteral("audio"), upload.audioPath());
    // Unset values are left out rather than written as null or zero, so reading the record gives
    // them back as unset.
    if (upload.account)
        object.insert(QStringLiteral("account"), *upload.account);
    if (upload.refused)
        object.insert(QStringLiteral("refused"), *upload.refused);
    if (upload.length)
        object.insert(QStringLiteral("lengthMs"), double(upload.length->count()));
    // Written as JSON text and parsed again, to obtain the QJsonObject that can be nested here.
    object.insert(QStringLiteral("recording"), QJsonDocument::fromJson(upload.recording.toJson().toJson()).object());

    // Writes go to a temporary file, so the old record stays in place until commit().
    QSaveFile file(upload.recordPath);
    // Access is narrowed while the file is still empty, before the account and paths are in it.
    // Returning without commit() discards the temporary file.
    if (!file.open(QIODevice::WriteOnly) || !restrictToOwner(file)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Checked before the commit: QSaveFile renames its temporary file over the record even when the
    // flush at its close fails, so a full disk would leave an empty record in place of a good one.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    // A short write counts as a failure too, since half a record would be read as damaged.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

namespace {

// Only `ours` fills the output. `damaged` covers files that cannot be opened or parsed and marked
// records with unusable content; for these scan() turns to the audio itself.
enum class Reading { ours, foreign, damaged };

// `foreign`: valid JSON without our marker, someone else's file that is never touched.
Reading readRecord(const QString &recordPath, std::optional<PendingUpload> &out, QString &why)
{
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return Reading::damaged;
    }
    // Tested before readAll(), so a huge file is not loaded into memory.
    if (file.size() > kMaxRecordBytes) {
        why = QStringLiteral("too large to be an upload record");
        return Reading::damaged;
    }
    QJsonObject object;
    try {
        object = json::parseObject(file.readAll());
    } catch (const std::exception &e) {
        why = errorText(e);
        return Reading::damaged;
    }
    // Comes before every check of the content, so a stranger's file is not mistaken for a damaged
    // record of ours.
    if (!object.contains(kMarker)) {
        why = QStringLiteral("not an upload record of this app");
        return Reading::foreign;
    }
    try {
        // toInt() gives 0 for a marker that is not a number, so that is refused as well.
        if (object.value(kMarker).toInt() != 1) {
            why = QStringLiteral("an upload record of an unknown version");
            return Reading::damaged;
        }
        const QString audio = object.value(QStringLiteral("audio")).toString();
        if (audio.isEmpty() || !object.value(QStringLiteral("recording")).isObject()) {
            why = QStringLiteral("an upload record without its audio");
            return Reading::damaged;
        }
        PendingUpload upload;
        const QString kind = object.value(QStringLiteral("kind")).toString();
        // A missing or unknown kind is read as a track, and below a missing or unknown state as
        // closed.
        upload.kind = kind == u"take" ? PendingUpload::Kind::take
                      : kind == u"file" ? PendingUpload::Kind::file
                                        : PendingUpload::Kind::track;
        const QString state = object.value(QStringLiteral("state")).toString();
        upload.state = state == u"writing" ? PendingUpload::State::writing
                       : state == u"cut"   ? PendingUpload::State::cut
                                           : PendingUpload::State::closed;
        upload.account = json::ObjectReader(object, QStringLiteral("upload record")).optionalText(
            QStringLiteral("account"));
        // Anything but a number leaves `refused` unset.
        if (const QJsonValue refused = object.value(QStringLiteral("refused")); refused.isDouble())
            upload.refused = refused.toInt();
        // Only a help for the row: a length that is no count of milliseconds is read from the audio again.
        if (const double length = object.value(QStringLiteral("lengthMs")).toDouble(-1); length >= 0 && length < 1e15)
            upload.length = std::chrono::milliseconds(qint64(length));
        // Its filePath is replaced below. For a record now in /new whose audio reads
        // /old/mic-x.m4a, the result is /new/mic-x.m4a.
        upload.recording = Recording::fromJson(object.value(QStringLiteral("recording")).toObject());
        if (upload.recording.id.isEmpty()) {
            why = QStringLiteral("an upload record without an id");
            return Reading::damaged;
        }
        // A picked file is named by the dialog's absolute path; a relative one would depend on where
        // the app happens to run.
        if (!upload.ownsAudio() && (!QDir::isAbsolutePath(audio) || QDir::cleanPath(audio) != audio)) {
            why = QStringLiteral("a picked file's record that names no absolute path");
            return Reading::damaged;
        }
        // Our own audio lies beside its record, wherever the folder has moved since.
        upload.recording.filePath =
            upload.ownsAudio() ? QFileInfo(recordPath).dir().filePath(QFileInfo(audio).fileName()) : audio;
        upload.recordPath = recordPath;
        // Assigned last, so a failure or exception on the way leaves no half-filled upload with
        // the caller.
        out = std::move(upload);
        return Reading::ours;
    } catch (const std::exception &e) {
        why = errorText(e);
        return Reading::damaged;
    }
}

const QString kTakePrefix = QStringLiteral("mic-");

// Audio of ours by its name alone: a take "mic-<uuid>.m4a", a track "<station>_<title>_<ms>.<ext>".
std::optional<PendingUpload::Kind> kindByName(const QString &name, bool besideOurRecord)
{
    // Anchored at both ends, with lower-case hex only. Without a record this strict form is the
    // only sign that a take is ours.
    static const QRegularExpression take(QRegularExpression::anchoredPattern(
        QStringLiteral("mic-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.m4a")));
    // "rock_song_1700000000000.mp3" matches, also with "-2" before the dot; "holiday.mp3" does
    // not, so a file the user put there is left alone.
    static const QRegularExpression track(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-z0-9_-]*_[0-9]{1,16}(-[0-9]{1,3})?\\.(mp3|aac|ogg|flac|wma)")));
    // Beside a record of ours the prefix and extension are enough, even when the middle is not a
    // UUID.
    if (take.match(name).hasMatch() ||
        (besideOurRecord && name.startsWith(kTakePrefix) && name.endsWith(u".m4a")))
        return PendingUpload::Kind::take;
    // With besideOurRecord set the result is never empty, and scan() dereferences it on that
    // ground.
    if (besideOurRecord || track.match(name).hasMatch())
        return PendingUpload::Kind::track;
    return std::nullopt;
}

QString codecOf(const QString &name)
{
    const QString ext = QFileInfo(name).suffix().toLower();
    // "m4a" is a container, so its codec is named AAC; other extensions serve as the codec name,
    // "mp3" as "MP3".
    return ext == u"m4a" ? QStringLiteral("AAC") : ext.toUpper();
}

// What the audio file itself says, when its record is gone or cannot be read.
PendingUpload rebuilt(const QFileInfo &audio, PendingUpload::Kind kind, const QString &recordPath)
{
    PendingUpload upload;
    upload.kind = kind;
    // The true state is lost with the record, so the file is treated as finished.
    upload.state = PendingUpload::State::closed;
    upload.recordPath = recordPath;
    Recording &r = upload.recording;
    const QString name = audio.fileName();
    r.filePath = audio.absoluteFilePath();
    r.fileSize = audio.size();
    r.endedAt = audio.lastModified();
    // Some file systems keep no birth time; the last change then stands in for the start.
    r.startedAt = audio.birthTime().isValid() ? audio.birthTime() : audio.lastModified();
    r.codec = codecOf(name);
    if (kind == PendingUpload::Kind::take) {
        // Cuts off "mic-", which leaves the UUID of a regular take.
        const QString id = audio.completeBaseName().mid(kTakePrefix.size());
        // A take's file carries its id; the same id at every start keeps a retry from making a second copy.
        r.id = QUuid::fromString(id).isNull() ? QUuid::createUuidV5(QUuid(), name).toString(QUuid::WithoutBraces)
                                              : id;
        r.source = RecordingSource::Mic;
        r.trackTitle =
            QStringLiteral("Recording ") + r.startedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        // A colon is not allowed in Windows file names, so "14:30" becomes "1430". remove() edits
        // in place, hence the copy of the title.
        r.originalFilename = QString(r.trackTitle).remove(u':') + QStringLiteral(".m4a");
    } else {
        // Takes the milliseconds from the end of the name: "rock_song_1700000000000-2.mp3" gives
        // 1700000000000. At most 16 digits are matched, which fits in qint64.
        static const QRegularExpression stamp(QStringLiteral("_([0-9]{1,16})(-[0-9]{1,3})?\\.[a-z0-9]+\\z"));
        if (const QRegularExpressionMatch m = stamp.match(name); m.hasMatch())
            r.startedAt = QDateTime::fromMSecsSinceEpoch(m.captured(1).toLongLong(), Qt::UTC);
        // Derived from the file name alone, so each scan gives the same file the same id.
        r.id = QUuid::createUuidV5(QUuid(), name).toString(QUuid::WithoutBraces);
        r.source = RecordingSource::Stream;
        r.trackTitle = audio.completeBaseName();
        r.originalFilename = name;
    }
    return upload;
}

// A regular file by lstat: a link in the folder is never taken for the audio it points at.
bool isPlainFile(const QFileInfo &info) { return !info.isSymLink() && info.isFile(); }

} // namespace

std::optional<PendingUpload> read(const QString &recordPath, QString *error)
{
    std::optional<PendingUpload> upload;
    QString why;
    // A foreign file and a damaged one both give no upload; only the error text tells them apart.
    // Whether the audio exists is not checked.
    if (readRecord(recordPath, upload, why) != Reading::ours) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    return upload;
}

// Works in two passes: first every record, then audio that no record describes. Both go by name,
// so the list has a stable order, records first.
QList<PendingUpload> scan(const QString &folder, QList<PendingUpload::Kind> kinds)
{
    QList<PendingUpload> out;
    const QDir dir(folder);
    QSet<QString> described; // audio that has a record of some kind, readable or not
    const auto warn = [](const QString &line) {
        qWarning().noquote() << QStringLiteral("upload records: ") + line;
    };
    const QStringList names = dir.entryList({QStringLiteral("*") + kRecordSuffix}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString recordPath = dir.filePath(name);
        const QString audioName = name.chopped(kRecordSuffix.size());
        // Noted before the record is read or filtered. Otherwise audio whose record is foreign or
        // of another kind would be offered by the second pass as if it had none.
        described.insert(audioName);
        std::optional<PendingUpload> upload;
        QString why;
        const Reading reading = readRecord(recordPath, upload, why);
        // Left out without a warning, and its audio is not offered either.
        if (reading == Reading::foreign)
            continue;
        if (reading == Reading::ours) {
            if (!kinds.contains(upload->kind))
                continue;
            const QFileInfo audio(upload->audioPath());
            // Asked before exists(), which follows links and would report a broken one as simply
            // missing.
            if (upload->ownsAudio() && audio.isSymLink()) {
                warn(recordPath + QStringLiteral(": its audio is a link, not a file of ours; not offered"));
                continue;
            }
            // Audio that is missing altogether passes, so its entry is still listed.
            if (upload->ownsAudio() && audio.exists() && !audio.isFile()) {
                warn(recordPath + QStringLiteral(": its audio is not a regular file; not offered"));
                continue;
            }
            out.append(std::move(*upload));
            continue;
        }
        // Damaged (empty, cut short, garbage): the audio beside it is still the user's.
        if (name.startsWith(u"picked-")) {
            // The prefix does not tell which file was picked, so there is nothing to rebuild from.
            // The warning goes only to a scan that asked for picked files.
            if (kinds.contains(PendingUpload::Kind::file))
                warn(recordPath + QStringLiteral(" cannot be read (") + why +
                     QStringLiteral("); the picked file it named is not known, nothing is offered for it"));
            continue;
        }
        const PendingUpload::Kind kind = *kindByName(audioName, true);
        if (!kinds.contains(kind))
            continue;
        const QFileInfo audio(dir.filePath(audioName));
        // The record is bad and the audio missing, empty or a link, so nothing is left to upload.
        if (!isPlainFile(audio) || audio.size() == 0) {
            warn(recordPath + QStringLiteral(" cannot be read (") + why +
                 QStringLiteral("), and has no audio to offer"));
            continue;
        }
        warn(recordPath + QStringLiteral(" cannot be read (") + why +
             QStringLiteral("); its audio is offered again from the file itself"));
        // Keeps the damaged record's path, so a later write() of this entry replaces it.
        out.append(rebuilt(audio, kind, recordPath));
    }
    // Audio of ours that never got its record (a full disk when it began).
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &audio : files) {
        const QString name = audio.fileName();
        // Empty files are passed over, because they hold no sound to upload.
        if (described.contains(name) || isRecordName(name) || audio.size() == 0)
            continue;
        // No record vouches for this file, so the name must match one of the strict patterns.
        const std::optional<PendingUpload::Kind> kind = kindByName(name, false);
        if (!kind || !kinds.contains(*kind))
            continue;
        warn(audio.absoluteFilePath() +
             QStringLiteral(" has no upload record; it is offered from the file itself"));
        // Gets the path its record would have had, so write() creates it beside the audio.
        out.append(rebuilt(audio, *kind, recordPathFor(audio.absoluteFilePath())));
    }
    return out;
}

namespace {

// On Unix the type is checked on the opened descriptor, not on the path, so the file that was
// checked is the file that is read. Returns null on failure, with the reason in `error` when
// given.
std::unique_ptr<QFile> openRegular(const QString &path, bool followLinks, QString *error)
{
    const auto fail = [error](const QString &why) -> std::unique_ptr<QFile> {
        if (error)
            *error = why;
        return nullptr;
    };
#ifdef Q_OS_UNIX
    // Non-blocking, so a FIFO under the name cannot hold the open; set back once it is known to be a file.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
    // With this flag open() fails if the last part of the path is a link; links among the parent
    // folders are still followed.
    if (!followLinks)
        flags |= O_NOFOLLOW;
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0)
        return fail(qt_error_string(errno));
    struct stat st {};
    // Folders, devices and FIFOs can be opened for reading too, so a successful open proves
    // nothing about the type.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(QStringLiteral("not a regular file"));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto file = std::make_unique<QFile>(path);
    // On success the QFile owns the descriptor and closes it. When this fails the descriptor is
    // still ours and must be closed by hand.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file->errorString());
    }
    return file;
#else
    // Without these Unix flags the path is checked first and then opened by name.
    const QFileInfo info(path);
    if ((!followLinks && info.isSymLink()) || !info.isFile())
        return fail(QStringLiteral("not a regular file"));
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly))
        return fail(file->errorString());
    return file;
#endif
}

} // namespace

std::unique_ptr<QFile> openOwnAudio(const QString &path, QString *error)
{
    // Links are refused: audio of ours is written as a plain file, so a link under its name is
    // something else.
    return openRegular(path, false, error);
}

std::unique_ptr<QFile> openPickedFile(const QString &path, QString *error)
{
    // A relative path would depend on the working directory, as in readRecord().
    if (!QDir::isAbsolutePath(path)) {
        if (error)
            *error = QStringLiteral("not an absolute path");
        return nullptr;
    }
    // Links are followed here, since the user chose this path and may well have picked a link.
    return openRegular(path, true, error);
}

std::unique_ptr<QFile> openAudio(const PendingUpload &upload, QString *error)
{
    return upload.ownsAudio() ? openOwnAudio(upload.audioPath(), error)
                              : openPickedFile(upload.audioPath(), error);
}

void remove(const PendingUpload &upload)
{
    // A picked file belongs to the user and is never deleted; only its record goes.
    if (upload.ownsAudio() && !upload.audioPath().isEmpty())
        QFile::remove(upload.audioPath());
    // Deleted after the audio. In the other order, an interruption could leave audio without a
    // record, which scan() would offer for upload again.
    QFile::remove(upload.recordPath);
}

// Claims are not counted: after two claims of one path, a single release frees it.
void claimWriting(const QString &audioPath) { beingWritten().insert(absolute(audioPath)); }
void releaseWriting(const QString &audioPath) { beingWritten().remove(absolute(audioPath)); }
bool isBeingWritten(const QString &audioPath) { return beingWritten().contains(absolute(audioPath)); }

} // namespace wavorly::pendinguploads
