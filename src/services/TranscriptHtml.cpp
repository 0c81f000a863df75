// HTML transcripts and plain text with time stamps.
#include "services/TranscriptText.h"

namespace wavorly::transcript {

namespace {

// A stamp at the start of a plain line: "[00:01] ", "(1:02:03.5) ", "12:30 ".
const QRegularExpression &leadingStamp()
{
    static const QRegularExpression re =
        compiled(u"^[\\[(]?((\\d{1,2}:)?\\d{1,2}:\\d{2}([.,]\\d{1,3})?)[\\])]?\\s+");
    return re;
}

bool isAsciiLetterOrDigit(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// Where the next tag named `name` (any case; a closing one when `closing`) begins at or after `from`,
// or -1.
qsizetype findTag(QStringView html, qsizetype from, QLatin1StringView name, bool closing)
{
    const qsizetype nameAt = closing ? 2 : 1;
    for (qsizetype at = html.indexOf(u'<', from); at >= 0; at = html.indexOf(u'<', at + 1)) {
        if (closing && (at + 1 >= html.size() || html[at + 1] != u'/'))
            continue;
        const qsizetype end = at + nameAt + name.size();
        if (end > html.size() || html.sliced(at + nameAt, name.size()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (end == html.size() || !isAsciiLetterOrDigit(html[end]))
            return at;
    }
    return -1;
}

// The words inside an element: markup gone, references decoded, white space made single spaces.
QString elementText(QStringView inner)
{
    static const QRegularExpression blanks = compiled(u"\\s+");
    QString text = decodeReferences(removeTags(inner, u" "));
    text = withoutControls(std::move(text));
    text.replace(blanks, QStringLiteral(" "));
    return trimmed(text).toString();
}

// Where the next opening tag of each layout element begins, each looked for again only once passed, so
// that a long document is read in one pass (a document without <time> is not searched to its end for one
// at every paragraph).
class LayoutTags
{
public:
    explicit LayoutTags(QStringView html) : html_(html) {}

    qsizetype next(int element, qsizetype from)
    {
        // None found once (-1) stays none: the search went to the end.
        if (at_[element] == kNone || (at_[element] >= 0 && at_[element] < from))
            at_[element] = findTag(html_, from, kNames[element], false);
        return at_[element];
    }

    static constexpr int kCite = 0, kTime = 1, kParagraph = 2;
    static constexpr QLatin1StringView kNames[3] = {QLatin1StringView("cite"), QLatin1StringView("time"),
                                                    QLatin1StringView("p")};

private:
    static constexpr qsizetype kNone = -2; // not looked for yet
    QStringView html_;
    qsizetype at_[3] = {kNone, kNone, kNone};
};

// The layout podcasts publish: "<cite>Name:</cite>", "<time>0:09</time>", "<p>words</p>", the speaker
// lasting until the next <cite>, a time belonging to the paragraph after it.
QList<TranscriptCue> layoutCues(QStringView html)
{
    QList<TranscriptCue> cues;
    std::optional<QString> speaker;
    Time start;
    LayoutTags tags(html);
    qsizetype at = 0;
    for (;;) {
        int element = -1;
        qsizetype open = -1;
        for (int e : {LayoutTags::kCite, LayoutTags::kTime, LayoutTags::kParagraph}) {
            const qsizetype candidate = tags.next(e, at);
            if (candidate >= 0 && (open < 0 || candidate < open)) {
                open = candidate;
                element = e;
            }
        }
        if (open < 0)
            break;
        const qsizetype innerFrom = html.indexOf(u'>', open);
        if (innerFrom < 0)
            break;
        // An element left open ends where the next part begins; its end tag is looked for only up to there.
        qsizetype limit = html.size();
        for (int e : {LayoutTags::kCite, LayoutTags::kTime, LayoutTags::kParagraph}) {
            const qsizetype nextOpen = tags.next(e, innerFrom);
            if (nextOpen >= 0 && nextOpen < limit)
                limit = nextOpen;
        }
        qsizetype innerTo = findTag(html.first(limit), innerFrom, LayoutTags::kNames[element], true);
        if (innerTo < 0)
            innerTo = limit;
        const QString inner = elementText(html.sliced(innerFrom + 1, innerTo - innerFrom - 1));
        if (element == LayoutTags::kCite) {
            QStringView name = inner;
            while (!name.isEmpty() && (name.back() == u':' || isSpace(name.back().unicode())))
                name.chop(1);
            speaker = name.isEmpty() ? std::nullopt : std::optional<QString>(name.toString());
        } else if (element == LayoutTags::kTime) {
            start = timeStamp(inner);
        } else if (!inner.isEmpty()) {
            TranscriptCue cue;
            cue.start = start;
            cue.text = inner;
            cue.speaker = speaker;
            cues.append(std::move(cue));
            start.reset();
        }
        at = std::max(innerTo, open + 1);
    }
    return cues;
}

QString strippedHtml(QString html)
{
    // "<(br|/p|/div)[^>]*>" with letters in any case: spelt out, as ECMAScript's ignore-case flag without
    // Unicode matches these letters only in ASCII.
    static const QRegularExpression lineBreak = compiled(u"<([Bb][Rr]|/[Pp]|/[Dd][Ii][Vv])[^>]*>");
    static const QRegularExpression blanks = compiled(u"[ \t]+");
    html.replace(lineBreak, QStringLiteral("\n"));
    html = decodeReferences(removeTags(html, u" "));
    html.replace(blanks, QStringLiteral(" "));
    return html;
}

} // namespace

QList<TranscriptCue> htmlCues(const QString &source)
{
    const QString html = withLineFeeds(source);
    if (findTag(html, 0, QLatin1StringView("cite"), false) >= 0 || findTag(html, 0, QLatin1StringView("time"), false) >= 0) {
        QList<TranscriptCue> cues = layoutCues(html);
        if (!cues.isEmpty())
            return cues;
    }
    return plainCues(strippedHtml(html));
}

QList<TranscriptCue> plainCues(const QString &source)
{
    const QString text = withoutControls(withLineFeeds(source));
    QList<TranscriptCue> cues;
    bool stamped = false;
    qsizetype from = 0;
    while (from <= text.size()) {
        qsizetype end = text.indexOf(u'\n', from);
        if (end < 0)
            end = text.size();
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
    return cues;
}

} // namespace wavorly::transcript
