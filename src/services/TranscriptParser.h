#pragma once
// Chooses the transcript of an episode and reads its text into timed paragraphs. Understands JSON
// segment lists, WebVTT and SubRip cue files, HTML and plain text with inline time stamps; short cues of
// one speaker are merged into paragraphs. Reading never fails: what does not parse as one format is read
// as a simpler one.
//
// Published transcripts stretch the formats, and the reader follows them where the plain rules would
// lose words: times without hours or minutes, speakers named once per turn, the HTML layout of
// <cite>, <time> and <p>, character references, byte-order marks and windows-1252 bytes, cues without a
// blank line between them, CR line ends, ASS codes in SubRip, word-by-word JSON segments. Each rule is
// told where it is made (TranscriptText.h).

#include "models/PodcastEpisode.h"
#include "models/TranscriptCue.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>

namespace wavorly {

// Any time past this reads as none. Transcripts come from outside: a stamp of 1e30 seconds must not
// reach an integer conversion, and no episode runs this long.
inline constexpr std::chrono::hours kMaxTranscriptTime{1000};

// JSON first, then WebVTT, SubRip, plain text and HTML last; equal ranks keep the episode's order.
std::optional<TranscriptRef> pickTranscript(const QList<TranscriptRef> &refs);

// The text of a transcript's bytes as served: a byte-order mark (UTF-8, UTF-16, UTF-32) decides first,
// then the charset of `contentType`, then UTF-8; bytes that are not what the charset says are read as
// windows-1252 (which Latin-1 labels mean in practice) rather than failing. Never fails.
QString decodeTranscript(const QByteArray &bytes, const QByteArray &contentType);

// `type` is the reference's type (any text, may be empty).
QList<TranscriptCue> parseTranscript(const QString &text, const QString &type);

// The cues as the transcript has them, before they are merged into paragraphs (the times a subtitle
// reader would report).
QList<TranscriptCue> readTranscriptCues(const QString &text, const QString &type);

// The same on a worker thread, so that a long transcript does not hold up the window; resumes on the
// caller's thread and touches nothing but its own copies.
QCoro::Task<QList<TranscriptCue>> parseTranscriptAsync(QString text, QString type);

} // namespace wavorly
