#pragma once
// How captured tracks are named on disk: "<station>_<title>_<ms>.<ext>" from parts that keep only ASCII
// letters, digits, "_", "-" and whitespace, so no name can leave the folder or carry a path character.

#include <QString>

namespace wavorly {

// Drops every character but ASCII letters and digits, "_", "-" and whitespace, turns each run of
// whitespace into one "_" and lower-cases the rest. May be empty.
QString captureNamePart(const QString &text);
// By the station's catalogue codec, not the stream's content type: "aac", "ogg", "flac", "wma" or "mp3".
QString captureFileExtension(const QString &codec);

// Whole names stay within this many bytes, well below the 255 that file systems allow, with room for a
// suffix that keeps two files apart.
constexpr int kMaxCaptureFileNameBytes = 200;
// The name of one file; the station and title parts are cut so that the whole fits the limit.
QString captureFileName(const QString &station, const QString &title, qint64 msSinceEpoch,
                        const QString &extension, int suffix = 0);

} // namespace wavorly
