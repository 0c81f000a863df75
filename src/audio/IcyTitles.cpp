/*
 * Cuts metadata blocks out of an ICY stream and turns their StreamTitle into text fit to show.
 * feed() skips the audio, collects a block and passes it to parseIcyTitleBlock(), which decodes
 * the bytes, takes out the quoted title and leaves cleanIcyTitle() to accept, reshape or drop it.
 * Only the parser keeps state between calls, its place in the stream and the last title, so one
 * parser must get the body of one connection from its first byte, in order and without gaps.
 */
#include "audio/IcyTitles.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace wavorly {

namespace {

// Windows-1252 where it differs from Latin-1 (0x80..0x9F); 0 marks the five undefined bytes, which are
// kept as their Latin-1 control characters.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

QString decodeWindows1252(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // Where char is signed, 0xE9 would arrive as a negative number: it would miss the range
        // test and be widened to 0xFFE9.
        const uchar b = uchar(c);
        if (b >= 0x80 && b <= 0x9F && kCp1252High[b - 0x80])
            out.append(QChar(kCp1252High[b - 0x80]));
        else
            out.append(QChar(char16_t(b)));
    }
    return out;
}

const QRegularExpression &titlePattern()
{
    // The lazy group stops at the first quote followed by a semicolon, so an apostrophe inside
    // survives: StreamTitle='Don't Stop'; gives Don't Stop.
    static const QRegularExpression re(QStringLiteral("StreamTitle='(.*?)';"));
    return re;
}

} // namespace

QString decodeNumericCharacterReferences(const QString &text)
{
    // The digit limits keep the number within uint (at most 9999999 or 0xFFFFFF). A longer
    // reference does not match and stays as text.
    static const QRegularExpression reference(QStringLiteral("&#(?:([0-9]{1,7})|[xX]([0-9A-Fa-f]{1,6}));"));
    if (!text.contains(u"&#"))
        return text;
    QString out;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = reference.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        bool ok = false;
        const uint code = m.capturedLength(1) ? m.captured(1).toUInt(&ok, 10) : m.captured(2).toUInt(&ok, 16);
        // Only characters: no control characters, no surrogate halves, nothing past Unicode's end.
        if (!ok || code < 0x20 || (code >= 0x7F && code < 0xA0) || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            continue;
        // A rejected reference leaves "from" where it was, so this copy carries it along
        // unchanged: in "A&#7;B&#66;" the second match first copies "A&#7;B", then appends "B".
        out += QStringView(text).sliced(from, m.capturedStart() - from);
        const char32_t c = code;
        out += QString::fromUcs4(&c, 1);
        from = m.capturedEnd();
    }
    out += QStringView(text).sliced(from);
    return out;
}

QString decodeIcyText(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call. One bad byte sends the whole text, not just that byte, to Windows-1252.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? decodeWindows1252(bytes) : text;
}

bool isUsableIcyTitle(const QString &title)
{
    static const QRegularExpression punctuation(
        QRegularExpression::anchoredPattern(QStringLiteral("[-\u2013\u2014_.\\s|]+")));
    static const QRegularExpression placeholder(
        QRegularExpression::anchoredPattern(QStringLiteral("unknown|untitled|no title|n/a|null|undefined")),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression adBreak(QStringLiteral("^AWBreak"), QRegularExpression::CaseInsensitiveOption);
    const QString s = title.trimmed();
    return !s.isEmpty() && !punctuation.match(s).hasMatch() && !placeholder.match(s).hasMatch() &&
           !adBreak.match(s).hasMatch();
}

std::optional<QString> cleanIcyTitle(const QString &raw)
{
    // Artist, title and remaining attributes: Abc - text="Def" song_spot="M" gives "Abc", "Def"
    // and the rest, which is then searched for the spot type.
    static const QRegularExpression attributed(
        QRegularExpression::anchoredPattern(QStringLiteral("(.*?)\\s*-\\s*text=\"([^\"]*)\"(.*)")),
        QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression spot(QStringLiteral("\\bsong_spot=\"([^\"]*)\""));
    const QString t = decodeNumericCharacterReferences(raw).trimmed();
    const QRegularExpressionMatch m = attributed.match(t);
    if (m.hasMatch()) {
        // Anything but a music spot ("M") is an advertisement or a station jingle.
        const QRegularExpressionMatch s = spot.match(m.captured(3));
        // Without a song_spot attribute the title is kept; an empty one counts as not music.
        if (s.hasMatch() && s.captured(1).toUpper() != u"M")
            return std::nullopt;
        const QString artist = m.captured(1).trimmed();
        const QString title = m.captured(2).trimmed();
        if (title.isEmpty())
            return std::nullopt;
        const QString joined = artist.isEmpty() ? title : artist + QStringLiteral(" - ") + title;
        return isUsableIcyTitle(joined) ? std::optional<QString>(joined) : std::nullopt;
    }
    return isUsableIcyTitle(t) ? std::optional<QString>(t) : std::nullopt;
}

std::optional<QString> parseIcyTitleBlock(const QByteArray &block)
{
    qsizetype end = block.size();
    while (end > 0 && block.at(end - 1) == '\0')
        --end;
    if (end == 0)
        return std::nullopt;
    const QRegularExpressionMatch m = titlePattern().match(decodeIcyText(block.left(end)));
    if (!m.hasMatch())
        return std::nullopt;
    return cleanIcyTitle(m.captured(1));
}

QStringList IcyMetadataParser::feed(const QByteArray &bytes)
{
    QStringList titles;
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n) {
        if (inBlock_) {
            // Whole runs at a time: a block is at most 4080 bytes.
            const qsizetype take = qMin<qsizetype>(blockLength_ - block_.size(), n - i);
            block_.append(bytes.constData() + i, take);
            i += take;
            if (block_.size() < blockLength_)
                break;
            inBlock_ = false;
            const std::optional<QString> title = parseIcyTitleBlock(block_);
            block_.clear();
            // A dropped title leaves lastTitle_ alone, so a song that resumes after an ad break is
            // not reported twice. Only direct repeats are held back: A, B, A yields three titles.
            if (title && title != lastTitle_) {
                lastTitle_ = title;
                titles.append(*title);
            }
        } else if (audioCount_ < metaint_) {
            const qint64 skip = qMin<qint64>(metaint_ - audioCount_, n - i);
            audioCount_ += skip;
            i += skip;
        } else {
            // The length byte counts units of 16: 2 announces 32 bytes, and 0 means no block, so
            // audio follows at once. metaint_ must be above zero, or audio would be read as
            // lengths.
            blockLength_ = uchar(bytes.at(i)) * 16;
            ++i;
            audioCount_ = 0;
            inBlock_ = blockLength_ > 0;
        }
    }
    return titles;
}

} // namespace wavorly
