// Character references in cue words and HTML transcripts.
#include "services/TranscriptText.h"

#include <QHash>

namespace wavorly::transcript {

namespace {

// HTML 4's names: markup, Latin-1 and the typographic ones, which is what transcripts carry. Names are
// case-sensitive, as in HTML.
const QHash<QString, char16_t> &namedReferences()
{
    // Built on the first lookup and only read afterwards. C++ runs the initialiser of a local
    // static once even when several threads arrive together, so concurrent readers can share the
    // table without a lock.
    static const QHash<QString, char16_t> names = [] {
        QHash<QString, char16_t> out;
        const QStringList latin1 = QStringLiteral(
            "nbsp iexcl cent pound curren yen brvbar sect uml copy ordf laquo not shy reg macr deg plusmn sup2 "
            "sup3 acute micro para middot cedil sup1 ordm raquo frac14 frac12 frac34 iquest Agrave Aacute Acirc "
            "Atilde Auml Aring AElig Ccedil Egrave Eacute Ecirc Euml Igrave Iacute Icirc Iuml ETH Ntilde Ograve "
            "Oacute Ocirc Otilde Ouml times Oslash Ugrave Uacute Ucirc Uuml Yacute THORN szlig agrave aacute "
            "acirc atilde auml aring aelig ccedil egrave eacute ecirc euml igrave iacute icirc iuml eth ntilde "
            "ograve oacute ocirc otilde ouml divide oslash ugrave uacute ucirc uuml yacute thorn yuml")
                                         .split(u' ');
        // A name's position gives its code: "nbsp" at 0 is 0xA0, "copy" at 9 is 0xA9, "yuml" at 95
        // is 0xFF. The assertion notices a lost or added name, but not two that changed places.
        Q_ASSERT(latin1.size() == 96);
        for (qsizetype i = 0; i < latin1.size(); ++i)
            out.insert(latin1[i], char16_t(0xA0 + i));
        // These codes follow no run, so each name carries its own. The upper-case spellings of the
        // markup names need entries of their own because the lookup is case-sensitive.
        const std::pair<const char16_t *, char16_t> others[] = {
            {u"quot", 0x22}, {u"QUOT", 0x22}, {u"amp", 0x26}, {u"AMP", 0x26}, {u"apos", 0x27},
            {u"lt", 0x3C}, {u"LT", 0x3C}, {u"gt", 0x3E}, {u"GT", 0x3E}, {u"OElig", 0x152},
            {u"oelig", 0x153}, {u"Scaron", 0x160}, {u"scaron", 0x161}, {u"Yuml", 0x178}, {u"fnof", 0x192},
            {u"circ", 0x2C6}, {u"tilde", 0x2DC}, {u"ensp", 0x2002}, {u"emsp", 0x2003}, {u"thinsp", 0x2009},
            {u"zwnj", 0x200C}, {u"zwj", 0x200D}, {u"lrm", 0x200E}, {u"rlm", 0x200F}, {u"ndash", 0x2013},
            {u"mdash", 0x2014}, {u"lsquo", 0x2018}, {u"rsquo", 0x2019}, {u"sbquo", 0x201A},
            {u"ldquo", 0x201C}, {u"rdquo", 0x201D}, {u"bdquo", 0x201E}, {u"dagger", 0x2020},
            {u"Dagger", 0x2021}, {u"bull", 0x2022}, {u"hellip", 0x2026}, {u"permil", 0x2030},
            {u"prime", 0x2032}, {u"Prime", 0x2033}, {u"lsaquo", 0x2039}, {u"rsaquo", 0x203A},
            {u"euro", 0x20AC}, {u"trade", 0x2122}, {u"minus", 0x2212}};
        for (const auto &[name, code] : others)
            out.insert(QString::fromUtf16(name), code);
        return out;
    }();
    return names;
}

// A digit of the base: 10, 16, or any ASCII letter or digit for a name.
bool isDigitOf(QChar c, int base)
{
    if (c >= u'0' && c <= u'9')
        return true;
    // Setting bit 0x20 folds ASCII capitals onto small letters, so "A" (0x41) is tested as "a"
    // (0x61).
    const char16_t lower = c.unicode() | 0x20;
    if (base == 16)
        return lower >= u'a' && lower <= u'f';
    return base > 16 && ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'));
}

char32_t digitValue(QChar c)
{
    // Expects a character that isDigitOf accepted for base 10 or 16; "F" and "f" both give 15.
    return c <= u'9' ? char32_t(c.unicode() - u'0') : char32_t((c.unicode() | 0x20) - u'a' + 10);
}

// The character of a numeric reference as HTML reads it: the windows-1252 meaning for 128 to 159, U+FFFD
// for zero, surrogates and what lies past Unicode.
char32_t numericCharacter(char32_t value)
{
    // Pages often number characters by their windows-1252 byte: "&#150;" is meant as an en dash,
    // U+2013, not as a C1 control.
    if (value >= 0x80 && value < 0xA0)
        return fromWindows1252(uchar(value));
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000))
        return 0xFFFD;
    return value;
}

} // namespace

// Walks from one "&" to the next, with `from` marking the first character not yet copied. A
// reference that does not hold up leaves `from` alone, so its characters are copied unchanged with
// the next piece.
QString decodeReferences(const QString &text)
{
    qsizetype amp = text.indexOf(u'&');
    if (amp < 0)
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype from = 0;
    for (; amp >= 0; amp = text.indexOf(u'&', amp + 1)) {
        qsizetype i = amp + 1;
        std::optional<char32_t> character;
        if (i < text.size() && text[i] == u'#') {
            ++i;
            int base = 10;
            if (i < text.size() && (text[i] == u'x' || text[i] == u'X')) {
                base = 16;
                ++i;
            }
            const qsizetype digitsFrom = i;
            char32_t value = 0;
            // The cap also prevents wrap-around: 0x110000 * 16 + 15 still fits in 32 bits, and
            // numericCharacter turns the capped value into U+FFFD.
            for (; i < text.size() && isDigitOf(text[i], base); ++i) // saturates: long runs stay past Unicode
                value = std::min<char32_t>(value * char32_t(base) + digitValue(text[i]), 0x110000);
            // "&#;" and "&#x;" have no digits and stay as text.
            if (i == digitsFrom)
                continue;
            character = numericCharacter(value);
            // The semicolon is optional after a number, so "&#39s" gives an apostrophe and then
            // "s".
            if (i < text.size() && text[i] == u';')
                ++i;
        } else {
            // Bounds the scan after each "&"; the longest names in the table have six characters.
            constexpr qsizetype longestName = 8;
            while (i < text.size() && i - amp <= longestName && isDigitOf(text[i], 10 + 26 * 2))
                ++i;
            // A name counts only with its semicolon, which keeps the "&copy" in "a=1&copy=2" as
            // text.
            if (i == amp + 1 || i >= text.size() || text[i] != u';')
                continue;
            const auto found = namedReferences().constFind(text.sliced(amp + 1, i - amp - 1));
            if (found == namedReferences().cend())
                continue;
            character = *found;
            ++i;
        }
        out += QStringView(text).sliced(from, amp - from);
        const char32_t c = *character;
        // Past U+FFFF a character takes two UTF-16 units: 0x1F600 becomes 0xD83D and 0xDE00.
        if (c > 0xFFFF) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
        from = i;
        // The search resumes right behind the reference and never looks at decoded output, so
        // "&amp;lt;" becomes "&lt;" and not "<".
        amp = i - 1;
    }
    if (from == 0)
        return text;
    out += QStringView(text).sliced(from);
    return out;
}

} // namespace wavorly::transcript
