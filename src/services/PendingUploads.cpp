#include "services/PendingUploads.h"

#include "core/Errors.h"
#include "core/Json.h"
#include "core/OwnerOnly.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QSet>

namespace wavorly::pendinguploads {

namespace {

const QString kRecordSuffix = QStringLiteral(".upload.json");
const QString kMarker = QStringLiteral("wavorlyUpload");
// A record is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 kMaxRecordBytes = 1024 * 1024;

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

QSet<QString> &beingWritten()
{
    static QSet<QString> paths;
    return paths;
}

QString absolute(const QString &path) { return QFileInfo(path).absoluteFilePath(); }

} // namespace

QString recordPathFor(const QString &audioPath) { return audioPath + kRecordSuffix; }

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
    if (upload.account)
        object.insert(QStringLiteral("account"), *upload.account);
    if (upload.refused)
        object.insert(QStringLiteral("refused"), *upload.refused);
    object.insert(QStringLiteral("recording"), QJsonDocument::fromJson(upload.recording.toJson().toJson()).object());

    QSaveFile file(upload.recordPath);
    if (!file.open(QIODevice::WriteOnly) || !restrictToOwner(file)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

std::optional<PendingUpload> read(const QString &recordPath, QString *error)
{
    const auto fail = [error](const QString &why) -> std::optional<PendingUpload> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.size() > kMaxRecordBytes)
        return fail(QStringLiteral("too large to be an upload record"));
    try {
        const QJsonObject object = json::parseObject(file.readAll());
        if (object.value(kMarker).toInt() != 1)
            return fail(QStringLiteral("not an upload record of this app"));
        const QString audio = object.value(QStringLiteral("audio")).toString();
        if (audio.isEmpty() || !object.value(QStringLiteral("recording")).isObject())
            return fail(QStringLiteral("an upload record without its audio"));
        PendingUpload upload;
        const QString kind = object.value(QStringLiteral("kind")).toString();
        upload.kind = kind == u"take" ? PendingUpload::Kind::take
                      : kind == u"file" ? PendingUpload::Kind::file
                                        : PendingUpload::Kind::track;
        const QString state = object.value(QStringLiteral("state")).toString();
        upload.state = state == u"writing" ? PendingUpload::State::writing
                       : state == u"cut"   ? PendingUpload::State::cut
                                           : PendingUpload::State::closed;
        upload.account = json::ObjectReader(object, QStringLiteral("upload record")).optionalText(
            QStringLiteral("account"));
        if (const QJsonValue refused = object.value(QStringLiteral("refused")); refused.isDouble())
            upload.refused = refused.toInt();
        upload.recording = Recording::fromJson(object.value(QStringLiteral("recording")).toObject());
        if (upload.recording.id.isEmpty())
            return fail(QStringLiteral("an upload record without an id"));
        // Our own audio lies beside its record, wherever the folder has moved since.
        upload.recording.filePath =
            upload.ownsAudio() ? QFileInfo(recordPath).dir().filePath(QFileInfo(audio).fileName()) : audio;
        upload.recordPath = recordPath;
        return upload;
    } catch (const std::exception &e) {
        return fail(errorText(e));
    }
}

QList<PendingUpload> scan(const QString &folder, QList<PendingUpload::Kind> kinds)
{
    QList<PendingUpload> out;
    const QDir dir(folder);
    const QStringList names = dir.entryList({QStringLiteral("*") + kRecordSuffix}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        std::optional<PendingUpload> upload = read(dir.filePath(name));
        if (upload && kinds.contains(upload->kind))
            out.append(std::move(*upload));
    }
    return out;
}

void remove(const PendingUpload &upload)
{
    if (upload.ownsAudio() && !upload.audioPath().isEmpty())
        QFile::remove(upload.audioPath());
    QFile::remove(upload.recordPath);
}

void claimWriting(const QString &audioPath) { beingWritten().insert(absolute(audioPath)); }
void releaseWriting(const QString &audioPath) { beingWritten().remove(absolute(audioPath)); }
bool isBeingWritten(const QString &audioPath) { return beingWritten().contains(absolute(audioPath)); }

} // namespace wavorly::pendinguploads
