#pragma once
// Chooses the transcript of an episode and reads its text into timed paragraphs. Understands JSON
// segment lists, WebVTT and SubRip cue files, HTML and plain text with inline time stamps; short cues of
// one speaker are merged into paragraphs. Reading never fails: what does not parse as one format is read
// as a simpler one.

#include "models/PodcastEpisode.h"
#include "models/TranscriptCue.h"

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

// `type` is the reference's type (any text, may be empty).
QList<TranscriptCue> parseTranscript(const QString &text, const QString &type);

// The same on a worker thread, so that a long transcript does not hold up the window; resumes on the
// caller's thread and touches nothing but its own copies.
QCoro::Task<QList<TranscriptCue>> parseTranscriptAsync(QString text, QString type);

} // namespace wavorly
