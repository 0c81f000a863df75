#include "services/TranscriptParser.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPromise>
#include <QRegularExpression>
#include <QThreadPool>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace wavorly {

namespace {

using std::chrono::milliseconds;
using Time = std::optional<milliseconds>;
using namespace std::chrono_literals;

constexpr milliseconds kParagraphSpan = 25s; // a cue this long after a paragraph's start begins a new one

// The white space of ECMAScript's "\s" and of trimming: more than Qt's "\s" (ASCII only) and than
// QString::trimmed (which keeps a byte-order mark).
bool isSpace(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QStringView trimmedLeft(QStringView s)
{
    qsizetype i = 0;
    while (i < s.size() && isSpace(s[i].unicode()))
        ++i;
    return s.sliced(i);
}

QStringView trimmed(QStringView s)
{
    s = trimmedLeft(s);
    qsizetype n = s.size();
    while (n > 0 && isSpace(s[n - 1].unicode()))
        --n;
    return s.first(n);
}

// The patterns are written as ECMAScript reads them without its Unicode flag. PCRE, under Qt, agrees
// except for "\s", which it takes as ASCII white space only; the shorthand classes are spelt out so that
// none of them depends on the engine's reading.
QString ecmaPattern(QStringView pattern)
{
    static const QString space = QStringLiteral(
        "\\t\\n\\x0B\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
        "\\x{FEFF}");
    QString out;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar next = pattern[++i];
            QString body;
            if (next == u'd')
                body = QStringLiteral("0-9");
            else if (next == u'w')
                body = QStringLiteral("A-Za-z0-9_");
            else if (next == u's')
                body = space;
            if (body.isEmpty()) {
                out += c;
                out += next;
            } else {
                out += inClass ? body : QStringLiteral("[") + body + QStringLiteral("]");
            }
            continue;
        }
        if (c == u'[')
            inClass = true;
        else if (c == u']')
            inClass = false;
        out += c;
    }
    return out;
}

QRegularExpression compiled(QStringView pattern, QRegularExpression::PatternOptions options = {})
{
    QRegularExpression re(ecmaPattern(pattern), options);
    Q_ASSERT(re.isValid());
    re.optimize(); // compiled here, once, not by the first of several threads to match
    return re;
}

// The timing line of WebVTT and SubRip cues.
const QRegularExpression &timingLine()
{
    static const QRegularExpression re =
        compiled(u"(\\d{1,2}:)?\\d{1,2}:\\d{2}[.,]\\d{1,3}\\s*-->\\s*(\\d{1,2}:)?\\d{1,2}:\\d{2}[.,]\\d{1,3}",
                 QRegularExpression::DontCaptureOption);
    return re;
}

// A SubRip file: a number on the first line and an arrow on the second.
const QRegularExpression &subRipStart()
{
    static const QRegularExpression re =
        compiled(u"^\\d+\\s*\\r?\\n[^\\n]*-->", QRegularExpression::DontCaptureOption);
    return re;
}

const QRegularExpression &namePrefix()
{
    static const QRegularExpression re = compiled(u"^([A-Z][\\w .\\-]{0,30}):\\s+");
    return re;
}

// A stamp at the start of a plain line: "[00:01] ", "(1:02:03.5) ", "12:30 ".
const QRegularExpression &leadingStamp()
{
    static const QRegularExpression re =
        compiled(u"^[\\[(]?((\\d{1,2}:)?\\d{1,2}:\\d{2}([.,]\\d{1,3})?)[\\])]?\\s+");
    return re;
}

// A decimal number ("2.25", "+3", ".5", "1e3", surrounding white space allowed), or none.
std::optional<double> decimal(QStringView s, bool whole)
{
    s = trimmed(s);
    // Longer than any sane time (and than the buffer); "1" and 400 zeros is none, not infinity.
    if (s.isEmpty() || s.size() > 40)
        return std::nullopt;
    char buffer[41];
    qsizetype n = 0;
    qsizetype i = 0;
    bool negative = false;
    if (s[0] == u'+' || s[0] == u'-') {
        negative = s[0] == u'-';
        ++i;
    }
    auto isDigit = [&](qsizetype at) { return at < s.size() && s[at] >= u'0' && s[at] <= u'9'; };
    qsizetype digits = 0;
    for (; isDigit(i); ++i, ++digits)
        buffer[n++] = char(s[i].unicode());
    if (!whole && i < s.size() && s[i] == u'.') {
        buffer[n++] = '.';
        for (++i; isDigit(i); ++i, ++digits)
            buffer[n++] = char(s[i].unicode());
    }
    if (digits == 0)
        return std::nullopt;
    if (!whole && i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        buffer[n++] = 'e';
        ++i;
        if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
            buffer[n++] = char(s[i++].unicode());
        if (!isDigit(i))
            return std::nullopt;
        for (; isDigit(i); ++i)
            buffer[n++] = char(s[i].unicode());
    }
    if (i != s.size())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(buffer, buffer + n, value);
    if (error != std::errc() || end != buffer + n)
        return std::nullopt; // out of range included
    return negative ? -value : value;
}

// Whole milliseconds, rounded half away from zero; none when negative, not finite or past the bound.
Time fromMilliseconds(double ms)
{
    constexpr double bound = double(std::chrono::duration_cast<milliseconds>(kMaxTranscriptTime).count());
    if (!std::isfinite(ms) || ms < 0 || ms > bound)
        return std::nullopt;
    return milliseconds(std::llround(ms));
}

// "m:ss.fff" or "h:mm:ss,fff" and the like; none when a part does not parse or is negative.
Time timeStamp(QStringView stamp)
{
    QStringView parts[3];
    int count = 0;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= stamp.size(); ++i) {
        if (i < stamp.size() && stamp[i] != u':')
            continue;
        if (count == 3)
            return std::nullopt;
        parts[count++] = stamp.sliced(from, i - from);
        from = i + 1;
    }
    if (count < 2)
        return std::nullopt;
    QString seconds = parts[count - 1].toString();
    seconds.replace(u',', u'.');
    const auto s = decimal(seconds, false);
    const auto m = decimal(parts[count - 2], true);
    const auto h = count == 3 ? decimal(parts[0], true) : std::optional<double>(0.0);
    if (!s || !m || !h || *s < 0 || *m < 0 || *h < 0)
        return std::nullopt;
    return fromMilliseconds((*h * 3600 + *m * 60 + *s) * 1000);
}

// Seconds given as a JSON number or as a text holding one.
Time jsonSeconds(const QJsonValue &value)
{
    std::optional<double> seconds;
    if (value.isDouble())
        seconds = value.toDouble();
    else if (value.isString())
        seconds = decimal(value.toString(), false);
    return seconds ? fromMilliseconds(*seconds * 1000) : std::nullopt;
}

// The first of the keys that is present and not null.
QJsonValue firstOf(const QJsonObject &object, QLatin1StringView key, QLatin1StringView fallback)
{
    const QJsonValue value = object.value(key);
    return value.isUndefined() || value.isNull() ? object.value(fallback) : value;
}

QString jsonText(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    if (value.isString())
        return value.toString();
    // Numbers, booleans, arrays and objects as their JSON text.
    const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.sliced(1, json.size() - 2));
}

QList<TranscriptCue> merged(QList<TranscriptCue> cues)
{
    QList<TranscriptCue> paragraphs;
    paragraphs.reserve(cues.size());
    for (TranscriptCue &cue : cues) {
        if (!paragraphs.isEmpty()) {
            TranscriptCue &last = paragraphs.last();
            if (last.speaker == cue.speaker && last.start && cue.start
                && *cue.start - *last.start < kParagraphSpan) {
                if (cue.end)
                    last.end = cue.end;
                last.text += u' ';
                last.text += cue.text;
                continue;
            }
        }
        paragraphs.append(std::move(cue));
    }
    return paragraphs;
}

// Empty when the text is no JSON segment list, or one without a usable segment.
QList<TranscriptCue> jsonSegments(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return {};
    QJsonArray segments;
    if (document.isObject()) {
        const QJsonValue member = document.object().value(QLatin1StringView("segments"));
        if (!member.isArray())
            return {};
        segments = member.toArray();
    } else if (document.isArray()) {
        segments = document.array();
    } else {
        return {};
    }
    QList<TranscriptCue> cues;
    for (const QJsonValue &element : std::as_const(segments)) {
        if (!element.isObject())
            continue;
        const QJsonObject segment = element.toObject();
        const QJsonValue body = firstOf(segment, QLatin1StringView("body"), QLatin1StringView("text"));
        const QString words = trimmed(jsonText(body)).toString();
        if (words.isEmpty())
            continue;
        const QJsonValue speaker = segment.value(QLatin1StringView("speaker"));
        if (!speaker.isString() && !speaker.isNull() && !speaker.isUndefined())
            return {}; // a document with speakers of another shape is not one we know
        TranscriptCue cue;
        cue.start = jsonSeconds(firstOf(segment, QLatin1StringView("startTime"), QLatin1StringView("start")));
        cue.end = jsonSeconds(firstOf(segment, QLatin1StringView("endTime"), QLatin1StringView("end")));
        cue.text = words;
        if (speaker.isString())
            cue.speaker = trimmed(speaker.toString()).toString();
        cues.append(std::move(cue));
    }
    return merged(std::move(cues));
}

// Replaces each match of "<[^>]+>" by `with`. By hand: it runs on the text of every cue, and a scan for
// "<" and ">" takes an eighth of the time of the pattern engine's replace.
QString replaceTags(QStringView text, QStringView with)
{
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = text.indexOf(u'<', from);
        if (open < 0)
            break;
        const qsizetype close = text.indexOf(u'>', open + 1);
        if (close < 0)
            break; // no later "<" can close either
        if (close == open + 1) { // "<>" is no tag
            out += text.sliced(from, close + 1 - from);
            from = close + 1;
            continue;
        }
        out += text.sliced(from, open - from);
        out += with;
        from = close + 1;
    }
    out += text.sliced(from);
    return out;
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

std::optional<TranscriptCue> cueOfBlock(QStringView block)
{
    qsizetype lineStart = 0;
    QStringView timing;
    qsizetype textFrom = -1;
    while (lineStart <= block.size()) {
        qsizetype lineEnd = block.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = block.size();
        const QStringView line = block.sliced(lineStart, lineEnd - lineStart);
        if (line.contains(QStringView(u"-->")) && timingLine().match(line).hasMatch()) {
            timing = line;
            textFrom = lineEnd + 1;
            break;
        }
        lineStart = lineEnd + 1;
    }
    if (textFrom < 0)
        return std::nullopt; // a header, a note, a style block

    TranscriptCue cue;
    const qsizetype arrow = timing.indexOf(QStringView(u"-->"));
    cue.start = timeStamp(trimmed(timing.first(arrow)));
    const qsizetype nextArrow = timing.indexOf(QStringView(u"-->"), arrow + 3);
    const qsizetype endPieceTo = nextArrow < 0 ? timing.size() : nextArrow;
    const QStringView endPiece = trimmed(timing.sliced(arrow + 3, endPieceTo - arrow - 3));
    qsizetype word = 0;
    while (word < endPiece.size() && !isSpace(endPiece[word].unicode()))
        ++word;
    cue.end = timeStamp(endPiece.first(word)); // cue settings may follow the end time

    QString text;
    if (textFrom <= block.size()) {
        text = block.sliced(textFrom).toString();
        text.replace(u'\n', u' ');
    }
    cue.speaker = voiceSpeaker(text);
    if (text.contains(u'<'))
        text = replaceTags(text, {});
    qsizetype wordsFrom = 0;
    if (!cue.speaker && !text.isEmpty() && text[0] >= u'A' && text[0] <= u'Z') {
        const QRegularExpressionMatch name = namePrefix().match(text);
        if (name.hasMatch()) {
            cue.speaker = name.captured(1);
            wordsFrom = name.capturedEnd(0);
        }
    }
    cue.text = trimmed(QStringView(text).sliced(wordsFrom)).toString();
    if (cue.text.isEmpty())
        return std::nullopt;
    return cue;
}

QList<TranscriptCue> cueBlocks(const QString &source)
{
    QString text = source;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QList<TranscriptCue> cues;
    const QStringView all(text);
    qsizetype from = 0;
    while (from <= all.size()) {
        qsizetype gap = all.indexOf(QStringView(u"\n\n"), from);
        if (gap < 0)
            gap = all.size();
        if (auto cue = cueOfBlock(all.sliced(from, gap - from)))
            cues.append(std::move(*cue));
        from = gap + 2;
        while (from < all.size() && all[from] == u'\n')
            ++from;
    }
    return merged(std::move(cues));
}

QString strippedHtml(QString html)
{
    // "<(br|/p|/div)[^>]*>" with letters in any case: spelt out, as ECMAScript's ignore-case flag without
    // Unicode matches these letters only in ASCII.
    static const QRegularExpression lineBreak = compiled(u"<([Bb][Rr]|/[Pp]|/[Dd][Ii][Vv])[^>]*>");
    static const QRegularExpression blanks = compiled(u"[ \t]+");
    html.replace(lineBreak, QStringLiteral("\n"));
    html = replaceTags(html, u" ");
    html.replace(blanks, QStringLiteral(" "));
    return html;
}

QList<TranscriptCue> plainCues(const QString &text)
{
    QList<TranscriptCue> cues;
    bool stamped = false;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype end = text.indexOf(u'\n', from);
        if (end < 0)
            end = text.size();
        // "\r\n" becomes "\n" first; a "\r" left at the end of a line is trimmed away with the rest.
        const QStringView line = trimmed(QStringView(text).sliced(from, end - from));
        from = end + 1;
        if (line.isEmpty())
            continue;
        const QChar first = line[0];
        if (first == u'[' || first == u'(' || (first >= u'0' && first <= u'9')) {
            const QRegularExpressionMatch stamp = leadingStamp().match(line);
            if (stamp.hasMatch()) {
                TranscriptCue cue;
                cue.start = timeStamp(stamp.capturedView(1));
                cue.text = trimmed(line.sliced(stamp.capturedEnd(0))).toString();
                cues.append(std::move(cue));
                stamped = true;
                continue;
            }
        }
        if (stamped && !cues.isEmpty()) {
            cues.last().text += u' ';
            cues.last().text += line;
        } else {
            TranscriptCue cue;
            cue.text = line.toString();
            cues.append(std::move(cue));
        }
    }
    return stamped ? merged(std::move(cues)) : cues;
}

bool looksLikeSubRip(QStringView head)
{
    return subRipStart().match(head).hasMatch()
        || (head.contains(QStringView(u"-->")) && timingLine().match(head).hasMatch());
}

int rank(const QString &type)
{
    const QString t = type.toLower();
    if (t.contains(QLatin1StringView("json")))
        return 0;
    if (t.contains(QLatin1StringView("vtt")))
        return 1;
    if (t.contains(QLatin1StringView("srt")) || t.contains(QLatin1StringView("subrip")))
        return 2;
    if (t.contains(QLatin1StringView("html")))
        return 4;
    return 3;
}

} // namespace

std::optional<TranscriptRef> pickTranscript(const QList<TranscriptRef> &refs)
{
    auto better = [](const TranscriptRef &a, const TranscriptRef &b) { return rank(a.type) < rank(b.type); };
    const auto best = std::min_element(refs.cbegin(), refs.cend(), better); // the first of the best
    if (best == refs.cend())
        return std::nullopt;
    return *best;
}

QList<TranscriptCue> parseTranscript(const QString &source, const QString &typeText)
{
    // Qt's pattern engine matches nothing at all in a text holding a lone surrogate; one U+FFFD for each
    // keeps every offset and every match as it would be.
    QString text = source;
    if (!text.isValidUtf16()) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            else if (text[i].isSurrogate())
                text[i] = QChar::ReplacementCharacter;
        }
    }
    const QString type = typeText.toLower();
    const QStringView head = trimmedLeft(text);

    if (type.contains(QLatin1StringView("json")) || head.startsWith(u'{') || head.startsWith(u'[')) {
        QList<TranscriptCue> cues = jsonSegments(text);
        if (!cues.isEmpty())
            return cues;
    }
    if (type.contains(QLatin1StringView("vtt")) || head.startsWith(QLatin1StringView("WEBVTT"))
        || type.contains(QLatin1StringView("srt")) || type.contains(QLatin1StringView("subrip"))
        || looksLikeSubRip(head))
        return cueBlocks(text);
    if (type.contains(QLatin1StringView("html")) || head.startsWith(u'<'))
        return plainCues(strippedHtml(text));
    return plainCues(text);
}

QCoro::Task<QList<TranscriptCue>> parseTranscriptAsync(QString text, QString type)
{
    auto promise = std::make_shared<QPromise<QList<TranscriptCue>>>();
    QFuture<QList<TranscriptCue>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, text = std::move(text), type = std::move(type)] {
        try {
            promise->addResult(parseTranscript(text, type));
        } catch (...) {
            promise->setException(std::current_exception()); // out of memory: rethrown to the awaiting caller
        }
        promise->finish();
    });
    co_return co_await future;
}

} // namespace wavorly
