#pragma once
// The pieces the transcript reader shares between its formats: white space and trimming as ECMAScript
// knows them, time stamps, and the clean-up every cue's words go through (markup, character references,
// control characters). Internal to the reader; callers use TranscriptParser.h.

#include "models/TranscriptCue.h"

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringView>
#include <chrono>
#include <optional>

namespace wavorly::transcript {

using Time = std::optional<std::chrono::milliseconds>;

// ECMAScript's white space ("\s" and trimming): more than Qt's "\s" (ASCII only) and than
// QString::trimmed (which keeps a byte-order mark).
bool isSpace(char16_t c);
QStringView trimmedLeft(QStringView s);
QStringView trimmed(QStringView s);

// A pattern written as ECMAScript reads it without its Unicode flag, compiled once.
QRegularExpression compiled(QStringView pattern, QRegularExpression::PatternOptions options = {});

// A decimal number ("2.25", "+3", ".5", "1e3", surrounding white space allowed); `whole` takes digits only,
// `comma` takes "," for the decimal point too.
std::optional<double> decimal(QStringView s, bool whole, bool comma = false);
// Whole milliseconds, rounded half away from zero; none when negative, not finite or past the bound.
Time fromMilliseconds(double ms);
// "ss.fff", "m:ss.fff" or "h:mm:ss,fff" and the like; none when a part does not parse or is negative.
Time timeStamp(QStringView stamp);

// "\r\n" and a lone "\r" both end a line: CR-only files would otherwise be one line.
QString withLineFeeds(const QString &text);

// Removes markup: each "<" that opens a tag (a letter, "/", "!" or a time stamp after it) up to its ">",
// replaced by `with`. A "<" that opens nothing ("2<3", "a < b") and a tag left open stay as text, so no
// stray "<" swallows the words after it.
QString removeTags(QStringView text, QStringView with);
// SubRip's borrowed ASS codes: override blocks ("{\an8}") go, "\N" and "\n" become a space, "\h" a
// no-break space.
QString removeAssCodes(const QString &text);
// Decodes character references ("&amp;", "&#39;", "&#x2019;", "&nbsp;"): the numeric ones, and the named
// ones of HTML 4 that transcripts use (markup, Latin-1, typographic punctuation). Unknown names stay as
// written. Run it after markup is removed: what it decodes is never read as markup.
QString decodeReferences(const QString &text);
// The character a windows-1252 byte stands for; the five bytes it leaves undefined stand for the C1
// control of the same number, as browsers read them.
char16_t fromWindows1252(unsigned char byte);
// NUL becomes U+FFFD (as WebVTT reads it); the other control characters (C0 but tab and line breaks,
// DEL, C1) are dropped.
QString withoutControls(QString text);

// A speaker's name at the start of cue words: "Name: words". Names are short and name-like: a capital
// letter first, at most four words of letters, digits, ".", "-", "_" and apostrophes, each word
// capitalised or a number or a particle such as "de" or "van", so that "Une chose en sa faveur: ..." or
// "The answer: ..." stay words. Returns the name and where the words after it begin.
struct NamePrefix
{
    QString name;
    qsizetype wordsFrom = 0;
};
std::optional<NamePrefix> namePrefix(QStringView text);

// Joins cues of one speaker starting less than 25 s after a paragraph's first start into that paragraph.
// `words` joins the way word-by-word segments need: no space before closing punctuation ("Friday," not
// "Friday ,") nor after an opening bracket.
QList<TranscriptCue> merged(QList<TranscriptCue> cues, bool words = false);

// The readers of each format; each returns cues as the file has them, before merging.
QList<TranscriptCue> cueBlocks(const QString &text); // WebVTT and SubRip
QList<TranscriptCue> htmlCues(const QString &html);
QList<TranscriptCue> plainCues(const QString &text);
bool looksLikeSubRip(QStringView head);

} // namespace wavorly::transcript
