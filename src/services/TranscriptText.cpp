/*
 * Supplies the text primitives on which the transcript formats are built: trimming, number and
 * time parsing, removal of markup and control characters, recognition of speaker names, and the
 * joining of cues into paragraphs. Parsers signal unusable input with an empty optional, while the
 * clean-up functions hand back text in every case. Time stamps pass through decimal() for each
 * part and then through fromMilliseconds(), which holds the range check for them all. The
 * functions keep no state between calls except constant tables and strings built on first use.
 * Merging comes last, on cues whose speakers and times are already set.
 */
#include "services/TranscriptText.h"

#include "services/TranscriptParser.h"

#include <charconv>
#include <cmath>

namespace wavorly::transcript {

using std::chrono::milliseconds;

// Holds the same set as the class that ecmaPattern() writes for "\s"; change both together, or
// trimming and matching will disagree about what is blank.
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

namespace {

// PCRE, under Qt, reads patterns as ECMAScript does except for "\s", which it takes as ASCII white space
// only; the shorthand classes are spelt out so that none of them depends on the engine's reading.
QString ecmaPattern(QStringView pattern)
{
    // Has no brackets of its own, so that it can also be placed inside a class already open in the
    // pattern.
    static const QString space = QStringLiteral(
        "\\t\\n\\x0B\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}"
        "\\x{FEFF}");
    QString out;
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        // Escapes are consumed in pairs, so "\[" and "\]" do not disturb `inClass`. Those other
        // than "\d", "\w" and "\s" pass through unchanged.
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
                // "\d+" becomes "[0-9]+", but within a class "[\d.]" becomes "[0-9.]", since a
                // second "[" there would be a literal bracket.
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

} // namespace

QRegularExpression compiled(QStringView pattern, QRegularExpression::PatternOptions options)
{
    QRegularExpression re(ecmaPattern(pattern), options);
    // An invalid pattern is a programming error, so patterns should be constants of the program
    // and not text from a transcript.
    Q_ASSERT(re.isValid());
    re.optimize(); // compiled here, once, not by the first of several threads to match
    return re;
}

std::optional<double> decimal(QStringView s, bool whole, bool comma)
{
    s = trimmed(s);
    // Longer than any sane time (and than the buffer); "1" and 400 zeros is none, not infinity.
    if (s.isEmpty() || s.size() > 40)
        return std::nullopt;
    // Each character written stands for one character of the input, which is at most 40 long, so
    // the buffer cannot overflow.
    char buffer[41];
    qsizetype n = 0;
    qsizetype i = 0;
    bool negative = false;
    // std::from_chars rejects a leading "+", so the sign is kept aside and applied to the result.
    // It is accepted for whole numbers too; callers that want none below zero must test for it.
    if (s[0] == u'+' || s[0] == u'-') {
        negative = s[0] == u'-';
        ++i;
    }
    auto isDigit = [&](qsizetype at) { return at < s.size() && s[at] >= u'0' && s[at] <= u'9'; };
    qsizetype digits = 0;
    for (; isDigit(i); ++i, ++digits)
        buffer[n++] = char(s[i].unicode());
    if (!whole && i < s.size() && (s[i] == u'.' || (comma && s[i] == u','))) {
        buffer[n++] = '.';
        for (++i; isDigit(i); ++i, ++digits)
            buffer[n++] = char(s[i].unicode());
    }
    // Counts digits on both sides of the point, so "5." and ".5" pass while "." and "+" do not.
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
    // The whole text must be a number: "12s" gives none rather than 12.
    if (i != s.size())
        return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(buffer, buffer + n, value);
    if (error != std::errc() || end != buffer + n)
        return std::nullopt; // out of range included
    return negative ? -value : value;
}

Time fromMilliseconds(double ms)
{
    constexpr double bound = double(std::chrono::duration_cast<milliseconds>(kMaxTranscriptTime).count());
    // The range is tested before rounding because std::llround has no defined result for a value
    // that does not fit. Exactly 1000 hours, 3,600,000,000 ms, is still accepted.
    if (!std::isfinite(ms) || ms < 0 || ms > bound)
        return std::nullopt;
    return milliseconds(std::llround(ms));
}

Time timeStamp(QStringView stamp)
{
    QStringView parts[3];
    int count = 0;
    qsizetype from = 0;
    // Runs one step past the end so that the last part is closed like those before a ":".
    for (qsizetype i = 0; i <= stamp.size(); ++i) {
        if (i < stamp.size() && stamp[i] != u':')
            continue;
        if (count == 3)
            return std::nullopt;
        parts[count++] = stamp.sliced(from, i - from);
        from = i + 1;
    }
    // Parts count from the right: the last is seconds, the one before it minutes. "1:02:03,5"
    // gives 3600 + 120 + 3.5 seconds, or 3723500 ms. Minutes and seconds may exceed 59, so "90:00"
    // is an hour and a half.
    const auto s = decimal(parts[count - 1], false, true); // "," reads as "." without a copy of the text
    const auto m = count >= 2 ? decimal(parts[count - 2], true) : std::optional<double>(0.0);
    const auto h = count == 3 ? decimal(parts[0], true) : std::optional<double>(0.0);
    if (!s || !m || !h || *s < 0 || *m < 0 || *h < 0)
        return std::nullopt;
    return fromMilliseconds((*h * 3600 + *m * 60 + *s) * 1000);
}

QString withLineFeeds(const QString &text)
{
    if (!text.contains(u'\r'))
        return text;
    QString out = text;
    // Pairs go first; replacing a lone "\r" first would turn each "\r\n" into two line ends and so
    // add blank lines.
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

namespace {

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// A WebVTT time stamp tag's inside ("00:00:01.500"): digits with ":" or "." among them.
bool isStampTag(QStringView inside)
{
    bool separator = false;
    for (QChar c : inside) {
        if (c == u':' || c == u'.')
            separator = true;
        else if (c < u'0' || c > u'9')
            return false;
    }
    return separator && !inside.isEmpty();
}

} // namespace

// `from` marks the start of text not yet copied and `at` the place where the search goes on. A "<"
// that is no tag moves only `at`, so it is copied later with the text around it.
QString removeTags(QStringView text, QStringView with)
{
    QString out;
    qsizetype from = 0;
    qsizetype at = 0;
    qsizetype close = -1; // the first ">" after the "<" at hand, kept while it stays ahead: one pass in all
    for (;;) {
        const qsizetype open = text.indexOf(u'<', at);
        if (open < 0)
            break;
        at = open + 1;
        if (close <= open) {
            close = text.indexOf(u'>', open + 1);
            if (close < 0)
                break; // no later "<" can close either
        }
        // The nearest ">" belongs to a later "<": in "a <b <i>c" only "<i>" is removed.
        if (text.sliced(open + 1, close - open - 1).contains(u'<'))
            continue; // this "<" opens nothing
        const QChar first = open + 1 < text.size() ? text[open + 1] : QChar();
        // The stamp test tells "<00:01.500>", which goes, from "<3>", which has no separator and
        // stays.
        const bool tag = isAsciiLetter(first) || first == u'/' || first == u'!'
                         || isStampTag(text.sliced(open + 1, close - open - 1));
        if (!tag)
            continue;
        if (out.isEmpty())
            out.reserve(text.size());
        out += text.sliced(from, open - from);
        out += with;
        from = close + 1;
        at = close + 1;
    }
    if (from == 0)
        return text.toString();
    out += text.sliced(from);
    return out;
}

QString removeAssCodes(const QString &text)
{
    if (!text.contains(u'\\'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A brace without a backslash behind it is ordinary text, so "{laughs}" stays while
        // "{\an8}" goes.
        if (c == u'{' && i + 1 < text.size() && text[i + 1] == u'\\') {
            const qsizetype close = text.indexOf(u'}', i + 2);
            // An override block that never closes is not skipped; its brace is copied and the rest
            // is read as usual.
            if (close >= 0) {
                i = close;
                continue;
            }
        } else if (c == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'N' || next == u'n') {
                out += u' ';
                ++i;
                continue;
            }
            if (next == u'h') {
                out += QChar(0xA0);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

char16_t fromWindows1252(unsigned char byte)
{
    static constexpr char16_t high[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Only 0x80 to 0x9F differ from Latin-1; every other byte is its own code point.
    return byte >= 0x80 && byte < 0xA0 ? high[byte - 0x80] : char16_t(byte);
}

QString withoutControls(QString text)
{
    auto isControl = [](char16_t c) {
        return (c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r' && c != 0x0B && c != 0x0C) || c == 0x7F
               || (c >= 0x80 && c < 0xA0);
    };
    const char16_t *data = reinterpret_cast<const char16_t *>(text.constData());
    qsizetype first = 0;
    // Looks for the first character to change, so that clean text is returned without being
    // copied. `data` serves this scan only: the first write below may detach the string and leave
    // it pointing at the old buffer.
    while (first < text.size() && ((data[first] >= 0x20 && data[first] < 0x7F) || !isControl(data[first])))
        ++first;
    if (first == text.size())
        return text;
    // Compacts in place. `n` never passes `i`, so no character is overwritten before it is read.
    qsizetype n = first;
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == 0)
            text[n++] = QChar::ReplacementCharacter;
        else if (!isControl(c))
            text[n++] = text[i];
    }
    text.truncate(n);
    return text;
}

namespace {

bool isParticle(QStringView word)
{
    static const QStringList particles = QStringLiteral(
        "al bin da das de del della der den di do dos du el ibn la le st van von y").split(u' ');
    // The comparison is case-sensitive; a capitalised "Van" is accepted by namePrefix() as an
    // ordinary name word instead.
    return particles.contains(word);
}

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u' ' || c == u'.' || c == u'-' || c == u'\''
           || c == QChar(0x2019);
}

} // namespace

// Expects text without leading white space. "Ludwig van Beethoven: Hello" has its colon at 20 and
// gives that name with `wordsFrom` 22.
std::optional<NamePrefix> namePrefix(QStringView text)
{
    constexpr qsizetype longest = 31;
    if (text.isEmpty() || !text[0].isUpper())
        return std::nullopt;
    qsizetype colon = 1;
    while (colon < text.size() && colon <= longest && isNameCharacter(text[colon]))
        ++colon;
    if (colon > longest || colon + 1 >= text.size() || text[colon] != u':' || !isSpace(text[colon + 1].unicode()))
        return std::nullopt;
    const QStringView name = trimmed(text.first(colon));
    int words = 0;
    QStringView last;
    for (QStringView word : name.split(u' ', Qt::SkipEmptyParts)) {
        const QChar first = word[0];
        if (++words > 4 || !(first.isUpper() || first.isDigit() || isParticle(word)))
            return std::nullopt;
        last = word;
    }
    // A particle has to lead to another word, so "Vive la: ..." is not a name.
    if (isParticle(last))
        return std::nullopt;
    qsizetype wordsFrom = colon + 1;
    // When only white space follows the colon, `wordsFrom` equals the text's size and the words
    // are empty.
    while (wordsFrom < text.size() && isSpace(text[wordsFrom].unicode()))
        ++wordsFrom;
    return NamePrefix{name.toString(), wordsFrom};
}

namespace {

// Word-by-word segments carry punctuation as words of their own: "Friday" "," "the" "2nd" ".".
bool joinsWithoutSpace(const QString &before, const QString &after)
{
    // Only the two characters that meet at the joint are examined: closing marks attach to the
    // word before them, opening ones to the word after.
    static const QString closing = QStringLiteral(",.;:!?%)]}\u2026");
    static const QString opening = QStringLiteral("([{\u00BF\u00A1");
    return (!after.isEmpty() && closing.contains(after.front())) || (!before.isEmpty() && opening.contains(before.back()));
}

} // namespace

QList<TranscriptCue> merged(QList<TranscriptCue> cues, bool words)
{
    using namespace std::chrono_literals;
    constexpr milliseconds kParagraphSpan = 25s; // a cue this long after a paragraph's start begins a new one
    QList<TranscriptCue> paragraphs;
    paragraphs.reserve(cues.size());
    for (TranscriptCue &cue : cues) {
        if (!paragraphs.isEmpty()) {
            TranscriptCue &last = paragraphs.last();
            // The span is measured from the paragraph's first cue, because `last.start` is never
            // moved: starts of 0, 10 and 24 s join, and 25 s opens a new paragraph. A cue without
            // a start stays on its own, and nothing joins it. Two cues without a speaker count as
            // the same speaker.
            if (last.speaker == cue.speaker && last.start && cue.start
                && *cue.start - *last.start < kParagraphSpan) {
                // A cue without an end keeps the end known so far.
                if (cue.end)
                    last.end = cue.end;
                // With `words` set, "Friday", "," and "the" become "Friday, the"; otherwise a
                // space goes between every two cues.
                if (!words || !joinsWithoutSpace(last.text, cue.text))
                    last.text += u' ';
                last.text += cue.text;
                continue;
            }
        }
        paragraphs.append(std::move(cue));
    }
    return paragraphs;
}

} // namespace wavorly::transcript
