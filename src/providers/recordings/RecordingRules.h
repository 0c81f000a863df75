#pragma once
// The rules of the recordings screen's list: the orders, the filter, and the texts of a recording row.

#include "models/Recording.h"

#include <QString>
#include <QVariantList>
#include <chrono>
#include <optional>

namespace wavorly {

struct RecordingDownload;
struct ScheduledRecording;

enum class RecordingSort { newest, title, artist, album };

// "newest", "title", "artist", "album", and back; none for another text.
QString recordingSortName(RecordingSort sort);
std::optional<RecordingSort> recordingSortFromName(const QString &name);
QString recordingSortLabel(RecordingSort sort); // "Newest", "Title", "Artist", "Album"

// True when `a` comes before `b`: by the sort's own key, then by title, then newest first. Artist and
// album compare without case, and an empty one comes after every other.
bool recordingBefore(RecordingSort sort, const Recording &a, const Recording &b);

// An empty filter matches all; else the filter as typed, in lower case, inside the station, title,
// artist, album, original file name or a tag, each in lower case.
bool recordingMatches(const Recording &recording, const QString &filter);

// The row's detail line: the offline copy's progress while it is not done, the length ("75m 3s"), the
// size ("2.4 MB") and the start as the server sent it ("yyyy-MM-dd HH:mm", not moved to local time),
// joined by " · ".
QString recordingDetailText(const Recording &recording, const std::optional<RecordingDownload> &copy);

// A file's size: MiB with one decimal ("2.4 MB"); where that would read "0.0 MB", whole KiB ("29 KB")
// or, under one KiB, bytes ("700 B"); "" for an empty or unknown size.
QString fileSizeText(qint64 bytes);
// A length as the rows show it: whole minutes and the seconds left over ("75m 3s").
QString lengthText(std::chrono::milliseconds length);

// The pieces of a search snippet: {"text", "bold"} maps, "**" toggling bold; empty pieces dropped.
QVariantList snippetPieces(const QString &snippet);

// The recordings screen's strip over the live schedules (earliest first): "Recording A, B now" while any
// runs, else "N scheduled · next: <station> at <time>" (or "<month>/<day> <time>" on another day); "" for none.
QString scheduleStripText(const QList<ScheduledRecording> &live, const QDateTime &now);

// "1 recording", "N recordings".
QString recordingCountText(qsizetype count);

} // namespace wavorly
