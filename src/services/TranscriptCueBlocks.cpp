// WebVTT and SubRip cue files.
#include "services/TranscriptText.h"

namespace wavorly::transcript {

namespace {

// A time as the two formats write them, and as published files stretch them: "00:00:01.000", "1:02:03,5",
// hours of any length and minutes of three digits ("125:30.000"), no fraction when the hours are there
// ("00:01:39"), seconds alone ("0.860"). "00:01" stays no time: it could be minutes or hours.
const QRegularExpression &timingLine()
{
    static const QRegularExpression re = [] {
        const QString stamp = QStringLiteral(
            "(?:\\d+:\\d{1,3}:\\d{1,2}(?:[.,]\\d{1,3})?|\\d{1,3}:\\d{1,2}[.,]\\d{1,3}|\\d+[.,]\\d{1,3})");
        // Two times around an arrow, neither of them part of a longer run of digits.
        return compiled(QStringLiteral("(?<![\\d:.,])") + stamp + QStringLiteral("\\s*-->\\s*") + stamp
                            + QStringLiteral("(?![\\d:.,])"),
                        QRegularExpression::DontCaptureOption);
    }();
    return re;
}

// A SubRip file: a number on the first line and an arrow on the second.
const QRegularExpression &subRipStart()
{
    static const QRegularExpression re =
        compiled(u"^\\d+\\s*\\r?\\n[^\\n]*-->", QRegularExpression::DontCaptureOption);
    return re;
}

bool isTimingLine(QStringView line)
{
    return line.contains(QStringView(u"-->")) && timingLine().match(line).hasMatch();
}

// SubRip's counter, or a numbered WebVTT cue's identifier.
bool isNumberLine(QStringView line)
{
    line = trimmed(line);
    if (line.isEmpty())
        return false;
    for (QChar c : line)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// The speaker of the first voice tag, "<v Name>" or "<v.class Name>": "<v(?:\.[^ >]*)?\s+([^>]*)>" read
// by hand. The pattern engine tries every "<v" up to the next ">" and backtracks through the class for
// white space, so a cue of many "<v.<v.<v." before one ">" took minutes.
std::optional<QString> voiceSpeaker(QStringView text)
{
    const qsizetype lastClose = text.lastIndexOf(u'>');
    if (lastClose < 0)
        return std::nullopt;
    auto spaceRunEnd = [&](qsizetype at) {
        while (at < text.size() && isSpace(text[at].unicode()))
            ++at;
        return at;
    };
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(QStringView(u"<v"), from);
        if (open < 0 || open > lastClose)
            return std::nullopt;
        const qsizetype after = open + 2;
        qsizetype nameFrom = -1;
        if (after < text.size() && isSpace(text[after].unicode())) {
            nameFrom = spaceRunEnd(after);
        } else if (after < text.size() && text[after] == u'.') {
            // The class runs to a blank or ">"; the engine backtracks into it for the last white space
            // it holds, or takes the blank that ends it.
            qsizetype runEnd = after + 1;
            while (runEnd < text.size() && text[runEnd] != u' ' && text[runEnd] != u'>')
                ++runEnd;
            for (qsizetype j = std::min(runEnd, text.size() - 1); j > after; --j) {
                if (isSpace(text[j].unicode())) {
                    nameFrom = spaceRunEnd(j);
                    break;
                }
            }
            if (nameFrom < 0) {
                from = std::max(runEnd, open + 1); // no "<v" inside this class can match either
                continue;
            }
        } else {
            from = open + 1;
            continue;
        }
        const qsizetype close = text.indexOf(u'>', nameFrom);
        if (close < 0)
            return std::nullopt;
        return trimmed(text.sliced(nameFrom, close - nameFrom)).toString();
    }
}

// The time at the head of the end piece: cue settings may follow it, after white space or not
// ("00:00:01.000align:end" is read as WebVTT reads it).
Time endTime(QStringView piece)
{
    piece = trimmed(piece);
    qsizetype n = 0;
    while (n < piece.size() && ((piece[n] >= u'0' && piece[n] <= u'9') || piece[n] == u':' || piece[n] == u'.'
                                || piece[n] == u','))
        ++n;
    return timeStamp(piece.first(n));
}

// One cue from its timing line and its lines of words; the speaker named last carries over to cues that
// name none, as transcripts name a speaker only when the turn changes.
std::optional<TranscriptCue> cueOf(QStringView timing, QStringView words, std::optional<QString> &speaker)
{
    TranscriptCue cue;
    const qsizetype arrow = timing.indexOf(QStringView(u"-->"));
    cue.start = timeStamp(trimmed(timing.first(arrow)));
    const qsizetype nextArrow = timing.indexOf(QStringView(u"-->"), arrow + 3);
    cue.end = endTime(timing.sliced(arrow + 3, (nextArrow < 0 ? timing.size() : nextArrow) - arrow - 3));

    QString text = words.toString();
    text.replace(u'\n', u' ');
    std::optional<QString> named = voiceSpeaker(text);
    if (named)
        named = trimmed(withoutControls(decodeReferences(*named))).toString();
    if (named && named->isEmpty())
        named.reset(); // "<v >" names nobody
    text = removeAssCodes(text);
    if (text.contains(u'<'))
        text = removeTags(text, {});
    text = withoutControls(decodeReferences(text));
    qsizetype wordsFrom = 0;
    if (!named) {
        if (const auto prefix = namePrefix(text)) {
            named = prefix->name;
            wordsFrom = prefix->wordsFrom;
        }
    }
    cue.text = trimmed(QStringView(text).sliced(wordsFrom)).toString();
    if (cue.text.isEmpty())
        return std::nullopt;
    if (named)
        speaker = named;
    cue.speaker = speaker;
    return cue;
}

} // namespace

QList<TranscriptCue> cueBlocks(const QString &source)
{
    const QString text = withLineFeeds(source);
    const QStringView all(text);
    QList<TranscriptCue> cues;
    std::optional<QString> speaker;
    // The lines of one block: from the first timing line on, each timing line starts a cue, so cues
    // written without a blank line between them stay apart.
    auto readBlock = [&](QStringView block) {
        const qsizetype arrow = block.indexOf(QStringView(u"-->"));
        if (arrow < 0)
            return; // a header, a note, a style block
        if (block.indexOf(QStringView(u"-->"), arrow + 3) < 0) {
            // One arrow, as nearly every block has: its line is the timing line, the rest the words.
            const qsizetype lineFrom = block.lastIndexOf(u'\n', arrow) + 1;
            qsizetype lineTo = block.indexOf(u'\n', arrow);
            if (lineTo < 0)
                lineTo = block.size();
            const QStringView timing = block.sliced(lineFrom, lineTo - lineFrom);
            if (!timingLine().match(timing).hasMatch())
                return;
            const QStringView words = lineTo < block.size() ? block.sliced(lineTo + 1) : QStringView();
            if (auto cue = cueOf(timing, words, speaker))
                cues.append(std::move(*cue));
            return;
        }
        QList<QStringView> lines = block.split(u'\n');
        qsizetype timing = -1;
        for (qsizetype i = 0; i <= lines.size(); ++i) {
            const bool atEnd = i == lines.size();
            if (!atEnd && !isTimingLine(lines[i]))
                continue;
            if (timing >= 0) {
                qsizetype last = i; // the words run to the next timing line, less its counter
                if (!atEnd && last - 1 > timing && isNumberLine(lines[last - 1]))
                    --last;
                const QStringView words = last > timing + 1
                    ? block.sliced(lines[timing + 1].data() - block.data(),
                                   lines[last - 1].data() + lines[last - 1].size() - lines[timing + 1].data())
                    : QStringView();
                if (auto cue = cueOf(lines[timing], words, speaker))
                    cues.append(std::move(*cue));
            }
            timing = i;
        }
    };
    qsizetype from = 0;
    while (from <= all.size()) {
        qsizetype gap = all.indexOf(QStringView(u"\n\n"), from);
        if (gap < 0)
            gap = all.size();
        readBlock(all.sliced(from, gap - from));
        from = gap + 2;
        while (from < all.size() && all[from] == u'\n')
            ++from;
    }
    return cues;
}

bool looksLikeSubRip(QStringView head)
{
    return subRipStart().match(head).hasMatch() || isTimingLine(head);
}

} // namespace wavorly::transcript
