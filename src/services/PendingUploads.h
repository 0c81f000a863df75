#pragma once
// Audio waiting for the server: captured tracks, microphone takes and picked files not yet uploaded.
// Each has a record beside it from the moment its audio exists, so a quit, a crash or a restart never
// loses one: the next start finds the record and offers the audio again. Only a 2xx answer or the
// user's own dismissal removes them.
//
// A record is "<audio file>.upload.json" (a picked file, which stays where the user keeps it, has
// "picked-<id>.upload.json") and carries the field "wavorlyUpload": a JSON file without it is not ours
// and is never read as a record, changed or deleted. Records are written whole or not at all, and the
// folder, the records and the audio of this app are for the user alone (0700 and 0600). A record names
// the account the audio belongs to; one written before accounts were kept names none.
//
// Audio of ours whose record cannot be read (empty, cut short, garbage) or was never written is offered
// all the same, rebuilt from the file itself, and the log names the record; nothing is deleted for it.
// Tracks and takes are regular files inside the folder, never links; a picked file is named by an
// absolute path.

#include "models/Recording.h"

#include <QFile>
#include <QList>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace wavorly {

struct PendingUpload
{
    enum class Kind { track, take, file };
    // writing: the audio is still being written (or its writer died); closed: finished; cut: ended
    // early by a write error, with what was written kept.
    enum class State { writing, closed, cut };

    Kind kind = Kind::track;
    State state = State::closed;
    Recording recording; // filePath is the audio's absolute path
    QString recordPath;
    std::optional<QString> account; // whose it is (QuillonNotifier::account); none in an older record
    // The status of the server's last refusal for good (a 413, a 415, ...): sent again only when the
    // user asks, never by a start or a sign-in. None while it may pass by itself.
    std::optional<int> refused;
    // How long the audio plays, from the audio itself (a take's recorded time, a picked file's probe): a
    // restart then shows it without reading the file again. None in an older record, or not known yet.
    std::optional<std::chrono::milliseconds> length;

    // The audio is ours to delete once the server has it; a picked file is the user's and stays.
    bool ownsAudio() const { return kind != Kind::file; }
    QString audioPath() const { return recording.filePath.value_or(QString()); }
};

namespace pendinguploads {

// The record of an audio file of ours.
QString recordPathFor(const QString &audioPath);
// The record of a picked file waiting in `folder`.
QString pickedRecordPath(const QString &folder, const QString &id);
bool isRecordName(const QString &fileName);

// Makes the folder owner-only (and its missing parents); whether it exists.
bool prepareFolder(const QString &folder);
// Written whole or not at all, owner-only. On failure `error` says why.
bool write(const PendingUpload &upload, QString *error = nullptr);
// None for a file that is not a readable record of ours (no marker, not JSON, too large, a picked file
// named by a path that is not absolute); `error` says why.
std::optional<PendingUpload> read(const QString &recordPath, QString *error = nullptr);
// Every record of ours in the folder of the given kinds, by file name, then the audio of ours without a
// readable record, rebuilt from its file (kind by its name, closed, no account). Records whose audio is
// a link or not a regular file are left out; each one left out or rebuilt is logged.
QList<PendingUpload> scan(const QString &folder, QList<PendingUpload::Kind> kinds);
// Opened for reading only as a regular file, checked after the open: our audio without following a
// link, a picked file by its absolute path. None with `error` saying why.
std::unique_ptr<QFile> openOwnAudio(const QString &path, QString *error = nullptr);
std::unique_ptr<QFile> openPickedFile(const QString &path, QString *error = nullptr);
std::unique_ptr<QFile> openAudio(const PendingUpload &upload, QString *error = nullptr);

// After a 2xx or a dismissal: our audio (never a picked file) and then the record.
void remove(const PendingUpload &upload);

// Audio files this process is writing right now: the start-up offer leaves them alone.
void claimWriting(const QString &audioPath);
void releaseWriting(const QString &audioPath);
bool isBeingWritten(const QString &audioPath);

} // namespace pendinguploads

} // namespace wavorly
