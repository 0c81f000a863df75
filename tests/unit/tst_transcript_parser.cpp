// Choosing an episode's transcript and reading it: each format, the fall-through between them, speakers,
// time stamps and their bounds, merging into paragraphs, and the parse off the caller's thread.
#include "services/TranscriptParser.h"
#include "TestAwait.h"

#include <QThread>
#include <QTimer>
#include <QtTest>

using namespace wavorly;
using namespace Qt::Literals::StringLiterals;

namespace {

// Fixtures use single quotes for JSON's double ones: moc mis-lexes some raw string literals.
QString jsonText(const char *text)
{
    return QString::fromUtf8(QByteArray(text).replace('\'', '"'));
}

// One line per cue: "start..end <speaker> text", "_" for a missing time, no brackets without a speaker.
QStringList render(const QList<TranscriptCue> &cues)
{
    // Keeps a missing time apart from zero: no value gives "_", while a cue at the very start
    // gives "0".
    auto time = [](const std::optional<std::chrono::milliseconds> &t) {
        return t ? QString::number(t->count()) : QStringLiteral("_");
    };
    QStringList lines;
    for (const TranscriptCue &cue : cues)
        lines << time(cue.start) + u".."_s + time(cue.end) + u' '
                     + (cue.speaker ? u'<' + *cue.speaker + u"> "_s : QString()) + cue.text;
    return lines;
}

// Stamped plain lines, one every `step` seconds from 0 to `last`.
QString stampedLines(int step, int last)
{
    // Minutes are not padded but seconds are, so s = 65 gives "[1:05] w65". The word repeats the
    // second, which shows in a failed comparison which line went where.
    QString text;
    for (int s = 0; s <= last; s += step)
        text += QStringLiteral("[%1:%2] w%3\n").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0')).arg(s);
    return text;
}

// Cues two seconds apart, the speaker changing every third cue.
QString longWebVtt(int cues)
{
    // Splits whole seconds into padded fields: 3725 becomes "01:02:05.000".
    auto stamp = [](int s) {
        return QStringLiteral("%1:%2:%3.000")
            .arg(s / 3600, 2, 10, QChar(u'0'))
            .arg(s / 60 % 60, 2, 10, QChar(u'0'))
            .arg(s % 60, 2, 10, QChar(u'0'));
    };
    QString text = u"WEBVTT\n\n"_s;
    // Cue i runs from second 2i to 2i + 1. i / 3 % 2 gives speaker 0 for cues 0 to 2, speaker 1
    // for 3 to 5, then 0 again, so merging stops after every three cues.
    for (int i = 0; i < cues; ++i)
        text += QStringLiteral("%1 --> %2\n<v Speaker %3>Words of cue %4.\n\n")
                    .arg(stamp(2 * i), stamp(2 * i + 1))
                    .arg(i / 3 % 2)
                    .arg(i);
    return text;
}

} // namespace

// Most tests are tables: a _data slot lists inputs and expected results, and the slot of the same
// name runs once per row. Parsed cues are compared as rendered strings, which puts times, speaker
// and words into one readable line. Rows with an empty type leave the format to be recognised from
// the text. The last three tests use large generated documents to check that parsing stays a
// single pass and that the asynchronous form leaves the caller's thread free.
class TestTranscriptParser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The rows fix the ranking: JSON, then WebVTT, SubRip, any unknown or empty type, and HTML
    // last. The expected number is an index into the row's own list.
    void pick_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<int>("picked"); // -1: none

        QTest::newRow("no references") << QStringList() << -1;
        QTest::newRow("WebVTT beats SubRip and HTML")
            << QStringList{u"text/html"_s, u"application/x-subrip"_s, u"text/vtt"_s} << 2;
        QTest::newRow("JSON beats all") << QStringList{u"text/vtt"_s, u"application/srt"_s, u"application/json"_s}
                                        << 2;
        // With equal ranks the first entry wins, so a later one must rank strictly higher to
        // replace it.
        QTest::newRow("equal ranks keep the episode's order") << QStringList{u"text/vtt"_s, u"text/webvtt"_s} << 0;
        QTest::newRow("SubRip by either name ranks alike")
            << QStringList{u"application/x-subrip"_s, u"application/srt"_s} << 0;
        QTest::newRow("an unknown or empty type beats HTML") << QStringList{u"text/html"_s, QString()} << 1;
        QTest::newRow("an unknown type loses to SubRip") << QStringList{u"text/plain"_s, u"application/srt"_s} << 1;
        QTest::newRow("case is ignored") << QStringList{u"text/vtt"_s, u"Application/JSON"_s} << 1;
    }

    void pick()
    {
        QFETCH(QStringList, types);
        QFETCH(int, picked);
        QList<TranscriptRef> refs;
        // Each reference gets a URL with its index, so comparing URLs identifies the chosen entry
        // even when two types are equal.
        for (int i = 0; i < types.size(); ++i)
            refs.append(TranscriptRef{QStringLiteral("https://example.test/t%1").arg(i), types[i], u"en"_s});
        const std::optional<TranscriptRef> ref = pickTranscript(refs);
        // Checked before the URL is read: for -1 nothing may be picked, and refs[picked] would be
        // out of range.
        QCOMPARE(ref.has_value(), picked >= 0);
        if (ref)
            QCOMPARE(ref->url, refs[picked].url);
    }

    // Each row gives the text, the type the feed names for it, and the rendered paragraphs after
    // merging. Cues that should stay separate are therefore given different speakers, starts at
    // least 25 s apart, or no start time.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("cues");

        // JSON segment lists
        QTest::newRow("JSON times in seconds, body")
            << jsonText("[{'startTime': 1.5, 'endTime': 3, 'body': 'Hi'}]") << u"application/json"_s
            << QStringList{u"1500..3000 Hi"_s};
        // A number in quotes is accepted as a time, so '2.25' gives 2250. No end was given, hence
        // the "_".
        QTest::newRow("JSON start as text, text for words")
            << jsonText("[{'start': '2.25', 'text': 'Hi'}]") << QString() << QStringList{u"2250.._ Hi"_s};
        // A null counts as absent, so the start comes from the second key. An end of true is
        // present, though not a time: it blocks the fallback to the 9 and the end stays missing.
        // The number 42 is taken as words.
        QTest::newRow("JSON null falls back, other values are text")
            << jsonText("[{'startTime': null, 'start': 4, 'body': null, 'text': 42, 'endTime': true, 'end': 9}]")
            << QString() << QStringList{u"4000.._ 42"_s};
        // Unusable entries are passed over one by one: blank words and the bare 7 are skipped, and
        // the third entry is still read.
        QTest::newRow("JSON blank words skipped, speaker trimmed")
            << jsonText("{'segments': [{'body': '  '}, 7, {'body': ' a ', 'speaker': ' Ann ', 'start': 40}]}") << QString()
            << QStringList{u"40000.._ <Ann> a"_s};
        // 0.0025 s is 2.5 ms and becomes 3, 2002.5 becomes 2003 and 1000.5 becomes 1001. The
        // different speakers keep the two cues from merging.
        QTest::newRow("JSON rounds half away from zero")
            << jsonText("[{'start': 0.0025, 'end': '2.0025', 'body': 'a', 'speaker': 'x'},"
                    " {'start': 1.0005, 'body': 'b', 'speaker': 'y'}]")
            << QString() << QStringList{u"3..2003 <x> a"_s, u"1001.._ <y> b"_s};
        // A cue joins the paragraph while its start is less than 25 s after the paragraph's start.
        // 24.999 is the last millisecond that does, and the paragraph then ends where the joined
        // cue ends.
        QTest::newRow("JSON just below 25 s is one paragraph")
            << jsonText("[{'start': 0, 'end': 2, 'body': 'a', 'speaker': 'S'},"
                    " {'start': 24.999, 'end': 26, 'body': 'b', 'speaker': 'S'}]")
            << QString() << QStringList{u"0..26000 <S> a b"_s};
        // The partner of the row above: at exactly 25 s the limit is reached and a new paragraph
        // begins.
        QTest::newRow("JSON exactly 25 s apart is two")
            << jsonText("[{'start': 0, 'end': 2, 'body': 'a', 'speaker': 'S'},"
                    " {'start': 25, 'end': 26, 'body': 'b', 'speaker': 'S'}]")
            << QString() << QStringList{u"0..2000 <S> a"_s, u"25000..26000 <S> b"_s};
        // Valid JSON without a single usable segment does not count as a JSON transcript. Its
        // source then goes through the plain reader, in spite of the declared type.
        QTest::newRow("JSON empty segments read as plain lines")
            << jsonText("{'segments': []}") << u"application/json"_s << QStringList{jsonText("_.._ {'segments': []}")};
        // A speaker of the wrong kind rejects the whole document, including the good first entry,
        // unlike a stray 7 among the segments. The fixture has a line break in it, so the plain
        // reader returns two cues.
        QTest::newRow("JSON with a number as speaker read as plain lines")
            << jsonText("[{'start': 1, 'body': 'a', 'speaker': 'A'},\n{'start': 2, 'body': 'b', 'speaker': 5}]")
            << QString()
            << QStringList{jsonText("_.._ [{'start': 1, 'body': 'a', 'speaker': 'A'},"),
                           jsonText("_.._ {'start': 2, 'body': 'b', 'speaker': 5}]")};
        // The declared type does not force JSON. The plain reader finds the stamp, and the lone
        // brace continues the stamped line.
        QTest::newRow("invalid JSON read as plain lines")
            << u"[00:05] not json\n{"_s << u"application/json"_s << QStringList{u"5000.._ not json {"_s};

        // Cue blocks: WebVTT and SubRip
        QTest::newRow("WebVTT header, note, voice tags")
            << u"WEBVTT - episode 12\nKind: captions\n\nNOTE made by hand\n\n"
               "00:00:01.000 --> 00:00:03.000\n<v Alice>Hello <b>there</b></v>\n\n"
               "00:00:40.000 --> 00:00:42.000\n<v Alice>Again\n"_s
            << u"text/vtt"_s << QStringList{u"1000..3000 <Alice> Hello there"_s, u"40000..42000 <Alice> Again"_s};
        QTest::newRow("SubRip name prefix")
            << u"1\n00:00:01,000 --> 00:00:04,000\nBOB: Hello\n"_s << u"application/x-subrip"_s
            << QStringList{u"1000..4000 <BOB> Hello"_s};
        // A name prefix has to begin with a capital, so this stays part of the words. It is not a
        // NOTE block either, since it stands below a timing line.
        QTest::newRow("lower-case note is no speaker")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nnote: this is said\n"_s << QString()
            << QStringList{u"1000..2000 note: this is said"_s};
        // The first long name has 26 + 5 = 31 characters and is accepted; one more digit makes it
        // ordinary text. "Time:10" has no space after its colon and is no name. Cues without a
        // name of their own keep the last speaker.
        QTest::newRow("name prefix trimmed, up to 31 characters, carried over")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\nDr. Who-2 : hi\n\n"
               "00:30.000 --> 00:31.000\nAbcdefghijklmnopqrstuvwxyz01234: long\n\n"
               "01:00.000 --> 01:01.000\nAbcdefghijklmnopqrstuvwxyz012345: too long\n\n"
               "01:30.000 --> 01:31.000\nTime:10\n"_s
            << QString()
            << QStringList{u"1000..2000 <Dr. Who-2> hi"_s, u"30000..31000 <Abcdefghijklmnopqrstuvwxyz01234> long"_s,
                           u"60000..61000 <Abcdefghijklmnopqrstuvwxyz01234> Abcdefghijklmnopqrstuvwxyz012345: too long"_s,
                           u"90000..91000 <Abcdefghijklmnopqrstuvwxyz01234> Time:10"_s};
        // "00:01" has neither hours nor a fraction, so the line is no timing line and its block is
        // dropped. Hours alone would be enough, as a SubRip row further down shows.
        QTest::newRow("timing line without fractions is no cue")
            << u"WEBVTT\n\n00:01 --> 00:04\nSkipped\n\n00:05.000 --> 00:06.000\nKept\n"_s << u"text/vtt"_s
            << QStringList{u"5000..6000 Kept"_s};
        QTest::newRow("CRLF line ends")
            << u"WEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.000\r\nA\r\n\r\n00:00:30.000 --> 00:00:31.000\r\nB\r\n"_s
            << u"text/vtt"_s << QStringList{u"1000..2000 A"_s, u"30000..31000 B"_s};
        QTest::newRow("cue settings after the end time")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.500 align:start position:10%\nHi\n"_s << u"text/vtt"_s
            << QStringList{u"1000..2500 Hi"_s};
        // 1:02.003 is 62 003 ms. With hours, 1:01:02.5 is 3600 + 60 + 2.5 seconds, and ".5" means
        // half a second, not 5 ms.
        QTest::newRow("hours absent and present")
            << u"WEBVTT\n\n01:02.003 --> 1:01:02.5\nX\n"_s << u"text/vtt"_s << QStringList{u"62003..3662500 X"_s};
        QTest::newRow("identifier line, several text lines")
            << u"WEBVTT\n\nintro\n00:00:01.000 --> 00:00:02.000\nfirst line\nsecond line\n"_s << u"text/vtt"_s
            << QStringList{u"1000..2000 first line second line"_s};
        QTest::newRow("voice tag with a class")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<v.loud Bob>Hey</v>\n"_s << u"text/vtt"_s
            << QStringList{u"1000..2000 <Bob> Hey"_s};
        // A voice tag may stand anywhere in the cue and names its speaker, with spaces around the
        // name trimmed. <vx Eve> merely begins like one: it is removed as an ordinary tag and the
        // cue keeps Dee, the last speaker named.
        QTest::newRow("voice tags: tab after a class, two words, later in the text, carried over")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\n<v.a.b\tCy>one\n\n"
               "00:30.000 --> 00:31.000\n<v  Bob Smith >two\n\n"
               "01:00.000 --> 01:01.000\nsaid <v.x Dee>three\n\n"
               "01:30.000 --> 01:31.000\n<vx Eve>four\n"_s
            << u"text/vtt"_s
            << QStringList{u"1000..2000 <Cy> one"_s, u"30000..31000 <Bob Smith> two"_s,
                           u"60000..61000 <Dee> said three"_s, u"90000..91000 <Dee> four"_s};
        // Once a tag names the speaker, the prefix is not looked at and remains in the words.
        QTest::newRow("voice tag wins over a name prefix")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<v Ann>Bob: hi\n"_s << u"text/vtt"_s
            << QStringList{u"1000..2000 <Ann> Bob: hi"_s};
        // A cue with nothing left after its tags are removed gives no paragraph. "<>" and an
        // unclosed "<c" are not tags, so they stay as text.
        QTest::newRow("cue of tags only is dropped, unclosed tag kept")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<i></i>\n\n00:00:30.000 --> 00:00:31.000\na <> b <c\n"_s
            << u"text/vtt"_s << QStringList{u"30000..31000 a <> b <c"_s};
        QTest::newRow("SubRip known by its shape, short cues merged")
            << u"1\n00:00:01,000 --> 00:00:02,000\nHi\n\n2\n00:00:03,000 --> 00:00:04,000\nthere\n"_s << QString()
            << QStringList{u"1000..4000 Hi there"_s};
        // The shape of the text wins over the declared type: one timing line is enough to read the
        // document as cue blocks, and the title above it is dropped.
        QTest::newRow("a timing line anywhere makes cue blocks")
            << u"Transcript\n\n00:00:05.000 --> 00:00:06.000\nHi\n"_s << u"text/plain"_s
            << QStringList{u"5000..6000 Hi"_s};
        // The header makes this a cue file, so having no cues gives an empty list. It must not
        // fall through to the plain reader, which would return the note as words.
        QTest::newRow("leading white space and a byte-order mark before the header")
            << u"\uFEFF \n\tWEBVTT\n\nNOTE nothing said\n"_s << QString() << QStringList();
        QTest::newRow("byte-order mark before JSON")
            << u"\uFEFF"_s + jsonText("[{'start': 1, 'body': 'a'}]") << QString() << QStringList{u"1000.._ a"_s};

        // Forms published transcripts use beyond the plain rules
        QTest::newRow("times of seconds alone, or without hours")
            << u"WEBVTT\n\n0.860 --> 7.380\nfirst\n\n59.000 --> 01:02.500\nsecond\n"_s << u"text/vtt"_s
            << QStringList{u"860..7380 first"_s, u"59000..62500 second"_s};
        // Minutes may pass 59 when hours are left out: 125:30 is 7530 s.
        QTest::newRow("hours and minutes of three digits")
            << u"WEBVTT\n\n00:00:00.000 --> 000:00:01.000\na\n\n125:30.000 --> 125:31,5\nb\n"_s << u"text/vtt"_s
            << QStringList{u"0..1000 a"_s, u"7530000..7531500 b"_s};
        // Hours make a time valid without a fraction. The fraction is read as a decimal, so ",04"
        // is 40 ms and the end is 101 040.
        QTest::newRow("SubRip hours without a fraction, fractions of two digits")
            << u"1\n00:01:39 --> 00:01:41,04\n(deep rumbling)\n"_s << QString()
            << QStringList{u"99000..101040 (deep rumbling)"_s};
        // Four fraction digits make the first stamp invalid as a whole; reading just three of them
        // would turn it into a wrong but plausible time. Of the three blocks, the last alone has
        // two valid stamps.
        QTest::newRow("no time inside a longer number, no minutes without their fraction")
            << u"WEBVTT\n\n00:00:00.0000 --> 00:00:01.000\nx\n\n00:01 --> 00:04\ny\n\n1:00:00.000 --> 1:00:01.000\nz\n"_s
            << u"text/vtt"_s << QStringList{u"3600000..3601000 z"_s};
        // A NUL character stands between the end time and the settings. The time must end there
        // and the settings must not reach the words.
        QTest::newRow("cue settings right after the end time")
            << u"WEBVTT\n\n00:00.000 --> 00:01.000"_s + QChar(0) + u"align:end\ntext\n"_s << u"text/vtt"_s
            << QStringList{u"0..1000 text"_s};
        // Cues without a tag take over the last voice, which also lets them merge: Travis runs
        // from the start of his first cue to the end of his second.
        QTest::newRow("a voice named once lasts until the next")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\n<v Travis> When you\n\n00:03.000 --> 00:04.000\nfirst get\n\n"
               "00:30.000 --> 00:31.000\n<v Sarah> Creating\n\n00:32.000 --> 00:33.000\ngood audio\n"_s
            << u"text/vtt"_s
            << QStringList{u"1000..4000 <Travis> When you first get"_s, u"30000..33000 <Sarah> Creating good audio"_s};
        QTest::newRow("a SubRip name lasts until the next")
            << u"1\n00:00:00,000 --> 00:00:02,760\nSarah: In today's episode,\n\n2\n00:00:02,760 --> 00:00:06,090\n"
               "should you have a trailer?\n\n3\n00:00:19,080 --> 00:00:21,450\nGillian: Hi Buzzsprout\n"_s
            << u"application/x-subrip"_s
            << QStringList{u"0..6090 <Sarah> In today's episode, should you have a trailer?"_s,
                           u"19080..21450 <Gillian> Hi Buzzsprout"_s};
        // None of these prefixes looks like a name. A wrong match would do more harm than one
        // false speaker, because a name is carried on to the cues after it.
        QTest::newRow("sentences with a colon are no speakers")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\nUne chose en sa faveur: elle est courte.\n\n"
               "00:30.000 --> 00:31.000\nThe answer: yes.\n\n01:00.000 --> 01:01.000\nRemember this one thing: listen.\n\n"
               "01:30.000 --> 01:31.000\nAnn Lee and the Rest of Us Today: too many words\n"_s
            << u"text/vtt"_s
            << QStringList{u"1000..2000 Une chose en sa faveur: elle est courte."_s, u"30000..31000 The answer: yes."_s,
                           u"60000..61000 Remember this one thing: listen."_s,
                           u"90000..91000 Ann Lee and the Rest of Us Today: too many words"_s};
        // Lower-case particles such as "de la" may stand inside a name, unlike the ordinary words
        // of the row above. Digits, underscores, apostrophes and letters beyond ASCII are allowed
        // too.
        QTest::newRow("names of other scripts, particles, numbers")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\nZoë: salut\n\n00:30.000 --> 00:31.000\nJean de la Fontaine: bonjour\n\n"
               "01:00.000 --> 01:01.000\nSPEAKER_00: hi\n\n01:30.000 --> 01:31.000\nDr. Ann O'Neil: yes\n\n"
               "02:00.000 --> 02:01.000\nSpeaker 2: no\n"_s
            << u"text/vtt"_s
            << QStringList{u"1000..2000 <Zoë> salut"_s, u"30000..31000 <Jean de la Fontaine> bonjour"_s,
                           u"60000..61000 <SPEAKER_00> hi"_s, u"90000..91000 <Dr. Ann O'Neil> yes"_s,
                           u"120000..121000 <Speaker 2> no"_s};
        // A <cite> lasts until the next one and loses its colon, while a <time> counts for the
        // next paragraph alone. The last paragraph therefore keeps Alban but has no start, and
        // without a start it is not merged. 1:02:09 is 3729 s.
        QTest::newRow("HTML as published: cite, time, paragraph")
            << u"<cite>Kevin:</cite>\n<time>0:00</time>\n<p>We have an update\nplanned</p>\n<cite>Alban :</cite>\n"
               "<time>1:02:09</time>\n<p>You&#39;re <b>triggering</b> Tom</p>\n<p>Untimed, still Alban</p>"_s
            << u"text/html"_s
            << QStringList{u"0.._ <Kevin> We have an update planned"_s, u"3729000.._ <Alban> You're triggering Tom"_s,
                           u"_.._ <Alban> Untimed, still Alban"_s};
        // With no </p>, the next <time> has to end the paragraph, or the second stamp would land
        // in the words of the first.
        QTest::newRow("HTML paragraphs left open, no cite")
            << u"<time>0:05</time><p>one<time>0:40</time><p>two"_s << QString()
            << QStringList{u"5000.._ one"_s, u"40000.._ two"_s};
        // The order matters: tags are removed first and references decoded after that, so an
        // escaped <b> or <v Bob> stays visible text. Unknown references are kept as written,
        // &#150; is read as its windows-1252 dash, and &#0; becomes the replacement character.
        // Names in voice tags are decoded as well.
        QTest::newRow("character references decoded after the markup is gone")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\nQ&amp;A: Tom&#39;s &quot;guest&quot;&nbsp;&#x2014; &lt;b&gt;x&lt;/b&gt; "
               "&bogus; &#150; &#0;\n\n00:30.000 --> 00:31.000\n&lt;v Bob&gt;hi\n\n01:00.000 --> 01:01.000\n<v Zo&euml;>salut\n"_s
            << u"text/vtt"_s
            << QStringList{u"1000..2000 Q&A: Tom's \"guest\"\u00A0\u2014 <b>x</b> &bogus; \u2013 \uFFFD"_s,
                           u"30000..31000 <v Bob>hi"_s, u"60000..61000 <Zoë> salut"_s};
        QTest::newRow("SubRip references")
            << u"1\n00:00:00,331 --> 00:00:03,750\nGo,&nbsp;then, &lt; worlds\n"_s << u"application/x-subrip"_s
            << QStringList{u"331..3750 Go,\u00A0then, < worlds"_s};
        // A number right above a timing line is the next cue's index and is dropped. The final 42
        // has no timing line below it, so it belongs to the words.
        QTest::newRow("cues without a blank line between them")
            << u"1\n00:00:01,000 --> 00:00:02,000\nHello\n2\n00:00:30,000 --> 00:00:31,000\nWorld\n42\n"_s << QString()
            << QStringList{u"1000..2000 Hello"_s, u"30000..31000 World 42"_s};
        QTest::newRow("CR line ends")
            << u"1\r00:00:01,000 --> 00:00:02,000\rHello\r\r2\r00:00:30,000 --> 00:00:31,000\rWorld\r"_s << QString()
            << QStringList{u"1000..2000 Hello"_s, u"30000..31000 World"_s};
        // A "<" followed by a digit or a space opens no tag unless a full time stamp stands inside
        // the brackets, as in karaoke cues, and that is removed.
        QTest::newRow("a stray < swallows nothing")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\n2<3 and 4>1\n\n00:30.000 --> 00:31.000\nI <3 it <i>so</i> much\n\n"
               "01:00.000 --> 01:01.000\n<00:01:00.500>karaoke <c.x>word</c>\n"_s
            << u"text/vtt"_s
            << QStringList{u"1000..2000 2<3 and 4>1"_s, u"30000..31000 I <3 it so much"_s, u"60000..61000 karaoke word"_s};
        // Another "<" comes before any ">", so "<b there" is text. The </p> after it must still
        // end the paragraph.
        QTest::newRow("HTML tag left open swallows nothing")
            << u"<p>Hi <b there</p><p>More</p>"_s << QString() << QStringList{u"_.._ Hi <b there"_s, u"_.._ More"_s};
        // Braces are dropped when a backslash follows the opening one. \N is a line break and
        // joins with a space, \h is a no-break space.
        QTest::newRow("ASS codes in SubRip")
            << u"1\n00:00:01,000 --> 00:00:02,000\n{\\an8}Top line\\Nsecond\\hpart {not a code}\n"_s << QString()
            << QStringList{u"1000..2000 Top line second\u00A0part {not a code}"_s};
        // Control characters vanish without leaving a gap, except NUL, which becomes U+FFFD.
        QTest::newRow("control characters")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\nA\u0001B\u007F C"_s + QChar(0) + u"D\u0085E\n"_s << u"text/vtt"_s
            << QStringList{u"1000..2000 AB C\uFFFDDE"_s};
        // Some JSON transcripts have one segment per word. No space is put before closing
        // punctuation or after an opening bracket, while ordinary words still get one.
        QTest::newRow("word-by-word JSON joins punctuation")
            << jsonText("[{'start': 0, 'body': 'It\u2019s', 'speaker': 'A'}, {'start': 0.5, 'body': 'Friday', 'speaker': 'A'},"
                        " {'start': 1, 'body': ',', 'speaker': 'A'}, {'start': 1.2, 'body': 'the', 'speaker': 'A'},"
                        " {'start': 1.4, 'body': '2nd', 'speaker': 'A'}, {'start': 1.6, 'body': '.', 'speaker': 'A'},"
                        " {'start': 2, 'body': '(', 'speaker': 'A'}, {'start': 2.1, 'body': 'really', 'speaker': 'A'},"
                        " {'start': 2.2, 'body': ')', 'speaker': 'A'}, {'start': 2.3, 'body': '!', 'speaker': 'A'}]")
            << u"application/json"_s << QStringList{u"0.._ <A> It\u2019s Friday, the 2nd. (really)!"_s};
        // The counterpart for cue files: the joining space is kept even before punctuation,
        // because a cue is a phrase and not a single word.
        QTest::newRow("cue files keep their spaces")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\nwait\n\n00:03.000 --> 00:04.000\n... and then\n"_s << u"text/vtt"_s
            << QStringList{u"1000..4000 wait ... and then"_s};

        // Merging
        QTest::newRow("merging over many cues starts anew 25 s after the paragraph's start")
            << stampedLines(5, 60) << QString()
            << QStringList{u"0.._ w0 w5 w10 w15 w20"_s, u"25000.._ w25 w30 w35 w40 w45"_s, u"50000.._ w50 w55 w60"_s};
        // The line starting with "garbage" counts as a timing line because a valid timing follows
        // further along. Its start is read from before the first arrow and is missing, so that cue
        // merges with neither neighbour, and c3 begins a new paragraph although C is still
        // speaking.
        QTest::newRow("merging keeps speakers apart and ends at the last end")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\n<v A>a1\n\n00:03.000 --> 00:04.000\n<v A>a2\n\n"
               "00:05.000 --> 00:06.000\n<v B>b\n\n00:07.000 --> 00:08.000\n<v A>a3\n\n"
               "00:09.000 --> 00:10.000\n<v C>c1\n\n00:11.000 --> 00:12.000\nc2\n\n"
               "garbage --> 00:13.000 x 00:13.000 --> 00:14.000\nuntimed\n\n00:15.000 --> 00:16.000\nc3\n"_s
            << u"text/vtt"_s
            << QStringList{u"1000..4000 <A> a1 a2"_s, u"5000..6000 <B> b"_s, u"7000..8000 <A> a3"_s,
                           u"9000..12000 <C> c1 c2"_s, u"_..13000 <C> untimed"_s, u"15000..16000 <C> c3"_s};

        // Bounds
        QTest::newRow("JSON times bounded")
            << jsonText("[{'start': 1e30, 'end': -1, 'body': 'a'}, {'start': '1e400', 'end': 'NaN', 'body': 'b'},"
                    " {'start': 3600000, 'end': 3600000.001, 'body': 'c', 'speaker': 'x'},"
                    " {'start': '-0.0001', 'end': 'Infinity', 'body': 'd'}, {'start': ' 7 ', 'end': '1,5', 'body': 'e'}]")
            << QString()
            << QStringList{u"_.._ a"_s, u"_.._ b"_s, u"3600000000.._ <x> c"_s, u"_.._ d"_s, u"7000.._ e"_s};
        // The limit is 1000 hours, 3 600 000 000 ms, and is itself allowed; one millisecond more
        // counts as missing. Hour fields of 30 or 43 digits must not overflow into a plausible
        // time. A bad stamp costs the cue that one time, never its words.
        QTest::newRow("stamps bounded")
            << u"WEBVTT\n\n123456789012345678901234567890:00:00.000 --> 00:01.000\na\n\n"
               "1234567890123456789012345678901234567890123:00:00.000 --> 00:02.000\nb\n\n"
               "1000:00:00.000 --> 1000:00:00.001 x 00:00.000 --> 00:01.000\nc\n\n"
               "00:00:03.000 --> 01:-1:05.000 x 00:00.000 --> 00:01.000\n<v D>d\n"_s
            << u"text/vtt"_s
            << QStringList{u"_..1000 a"_s, u"_..2000 b"_s, u"3600000000.._ c"_s, u"3000.._ <D> d"_s};

        // Plain text and HTML
        QTest::newRow("plain stamps start cues, other lines continue them")
            << u"[00:01] Hello\nworld\n(1:02:03.5) Next\n"_s << QString()
            << QStringList{u"1000.._ Hello world"_s, u"3723500.._ Next"_s};
        // Without any stamp there is nothing to group by, so each line stays a cue of its own,
        // with blank lines dropped and ends trimmed.
        QTest::newRow("plain without stamps, one cue per line")
            << u"one\n\n  two  \r\nthree"_s << QString() << QStringList{u"_.._ one"_s, u"_.._ two"_s, u"_.._ three"_s};
        // A stamp needs words after it on the same line. "[00:01]" alone is therefore text, and
        // "Hello" does not continue it, since no stamped cue has begun yet. Brackets are optional:
        // "12:30 noon," starts at 750 s.
        QTest::newRow("a line of only a stamp is text")
            << u"[00:01]\nHello\n[00:02] World\n[0:33,25] x\n12:30 noon,"_s << QString()
            << QStringList{u"_.._ [00:01]"_s, u"_.._ Hello"_s, u"2000.._ World"_s, u"33250.._ x"_s,
                           u"750000.._ noon,"_s};
        // The no-break space and the ideographic space separate a stamp from its words just as a
        // plain space does.
        QTest::newRow("white space after a stamp as ECMAScript knows it")
            << u"[00:01]\u00A0Hello\n[00:40]\u3000there"_s << QString()
            << QStringList{u"1000.._ Hello"_s, u"40000.._ there"_s};
        // A lone surrogate is not valid Unicode. It becomes U+FFFD, and the stamp on the same line
        // is still recognised.
        QTest::newRow("lone surrogate does not stop the stamps")
            << QStringLiteral("[00:01] a") + QChar(0xD800) + u"b"_s << QString()
            << QStringList{QStringLiteral("1000.._ a") + QChar(QChar::ReplacementCharacter) + u"b"_s};
        QTest::newRow("HTML paragraphs and breaks")
            << u"<p>Hi<br>there</p>"_s << QString() << QStringList{u"_.._ Hi"_s, u"_.._ there"_s};
        // Paragraph ends and breaks become line breaks, and the lines then follow the plain rules:
        // "more" has no stamp and continues the stamped cue, while the line before any stamp
        // stands alone.
        QTest::newRow("HTML by type, tags in any case, references decoded, stamps read")
            << u"Tom &amp; <b>Jerry</b><BR/>[00:05]\t\t<i>Go</i>  now</DIV>more"_s << u"text/html"_s
            << QStringList{u"_.._ Tom & Jerry"_s, u"5000.._ Go now more"_s};
        // Break tags are matched by how their names begin: <bro> counts like br, </pre> like p and
        // </divx> like div. </span> matches none of them and leaves just a space between the
        // words.
        QTest::newRow("HTML tag names that only begin like a break")
            << u"<div>a<bro>b</pre>c</divx>d</span>e"_s << QString()
            << QStringList{u"_.._ a"_s, u"_.._ b"_s, u"_.._ c"_s, u"_.._ d e"_s};
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QStringList, cues);
        // Comparing rendered lines makes a failure show the first differing paragraph as text,
        // with times and speaker.
        QCOMPARE(render(parseTranscript(text, type)), cues);
    }

    // A transcript's bytes, served with or without a charset and not always in the one it names.
    void decode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("text");
        // Mixes letters and signs that take one byte in windows-1252 but two or three in UTF-8, so
        // a wrong guess at the encoding changes the text.
        const QString words = u"WEBVTT\n\nZoë’s “café” €"_s;
        // Writes the byte-order mark and then each 16-bit unit by hand, low byte first when
        // little. The bytes therefore do not depend on the machine or on the converter under test.
        auto utf16 = [&](bool little) {
            QByteArray out = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
            for (QChar c : words) {
                const char16_t u = c.unicode();
                out += little ? char(u & 0xFF) : char(u >> 8);
                out += little ? char(u >> 8) : char(u & 0xFF);
            }
            return out;
        };
        auto utf32 = [&](bool little) {
            // The length of 4 is needed because the constructor without one stops at the first
            // NUL. The little-endian mark would shrink to FF FE, which is the UTF-16 mark, and the
            // other would be empty.
            QByteArray out = little ? QByteArray("\xFF\xFE\x00\x00", 4) : QByteArray("\x00\x00\xFE\xFF", 4);
            for (QChar c : words) {
                const char16_t u = c.unicode();
                // One unit per character is enough here, since the sample text has no surrogate
                // pairs. The upper two bytes are therefore zero.
                const char be[4] = {0, 0, char(u >> 8), char(u & 0xFF)};
                for (int i = 0; i < 4; ++i)
                    out += be[little ? 3 - i : i];
            }
            return out;
        };
        QTest::newRow("UTF-8") << words.toUtf8() << QByteArray("text/vtt") << words;
        QTest::newRow("UTF-8 with its mark") << QByteArray("\xEF\xBB\xBF") + words.toUtf8() << QByteArray() << words;
        QTest::newRow("UTF-16LE by its mark") << utf16(true) << QByteArray("text/vtt") << words;
        QTest::newRow("UTF-16BE by its mark, over the charset") << utf16(false) << QByteArray("text/vtt; charset=utf-8") << words;
        // This mark begins with the two bytes of the UTF-16LE mark, so the longer one has to be
        // recognised first.
        QTest::newRow("UTF-32LE by its mark") << utf32(true) << QByteArray() << words;
        QTest::newRow("UTF-32BE by its mark") << utf32(false) << QByteArray("text/vtt;charset=\"UTF-8\"") << words;
        // The literal is split after \x93 because a hex escape takes every hex digit that follows,
        // and "caf" consists of three of them. Byte 0x81 has no character in windows-1252 and is
        // expected as U+0081.
        const QByteArray windows = "Zo\xEB\x92s \x93" "caf\xE9\x94 \x80 \x81";
        const QString windowsText = u"Zoë’s “café” € \u0081"_s;
        // These bytes are not valid UTF-8, so the label is given up and the text read as
        // windows-1252 instead.
        QTest::newRow("windows-1252 served as UTF-8") << windows << QByteArray("text/plain; charset=utf-8") << windowsText;
        QTest::newRow("windows-1252 served without a charset") << windows << QByteArray("text/vtt") << windowsText;
        // In true Latin-1 the bytes 0x80 to 0x9F are control characters, so the quotes and the
        // euro sign would be lost.
        QTest::newRow("Latin-1 labels read as windows-1252") << windows << QByteArray("text/plain; charset=ISO-8859-1")
                                                             << windowsText;
        QTest::newRow("ASCII label with bytes past ASCII") << windows << QByteArray("text/plain; charset=us-ascii")
                                                           << windowsText;
        // Cuts off the two bytes of the mark, leaving the charset as the one sign of the encoding.
        QTest::newRow("UTF-16 named, no mark") << utf16(true).mid(2) << QByteArray("text/vtt; charset=utf-16le") << words;
        QTest::newRow("empty") << QByteArray() << QByteArray("text/vtt") << QString();
    }

    void decode()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, text);
        QCOMPARE(decodeTranscript(bytes, contentType), text);
    }

    // Many "<v." before one ">": read in one pass, not tried again from each "<v" (nor, for the tags,
    // from each "<"). None of those "<" opens a tag, so they stay words.
    void voiceTagsTakeOnePass()
    {
        // Two million characters with a single ">" at the very end. A search that starts over at
        // each "<" would cost time proportional to the square of that and would show as a test
        // that hardly finishes.
        const QString vtt =
            u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n"_s + QString(u"<v.<"_s).repeated(500'000) + u"> said"_s;
        const QList<TranscriptCue> cues = parseTranscript(vtt, u"text/vtt"_s);
        QCOMPARE(cues.size(), 1);
        QVERIFY(!cues[0].speaker);
        QVERIFY(cues[0].text.startsWith(u"<v.<<v.<"_s) && cues[0].text.endsWith(u"<v.<> said"_s));
    }

    // The published HTML layout with paragraphs left open and no <cite>: every element is looked for once,
    // not again from each paragraph to the end of the document.
    void longHtmlTakesOnePass()
    {
        QString html = u"<time>0:00</time>"_s;
        for (int i = 0; i < 40'000; ++i)
            html += u"<p>words of paragraph "_s + QString::number(i);
        const QList<TranscriptCue> cues = parseTranscript(html, u"text/html"_s);
        // Untimed paragraphs are never merged, so the count proves that each open <p> was ended by
        // the next. The one <time> belongs to the first.
        QCOMPARE(cues.size(), 40'000);
        QCOMPARE(render(cues.mid(0, 2)), (QStringList{u"0.._ words of paragraph 0"_s, u"_.._ words of paragraph 1"_s}));
    }

    void parsesOffTheCallersThread()
    {
        const QString text = longWebVtt(20'000);
        // The synchronous result is the reference: the asynchronous form must return the same
        // cues.
        const QList<TranscriptCue> expected = parseTranscript(text, u"text/vtt"_s);
        // Guards against comparing two empty lists. Groups of three cues, each group within 25 s,
        // should give 6667 paragraphs from the 20,000 cues.
        QVERIFY(expected.size() > 1000);

        // A timer due at once fires while the parse runs only when the parse leaves the thread free.
        bool timerFired = false;
        bool timerFiredFirst = false;
        QThread *resumedOn = nullptr;
        // A zero timer fires when control returns to the event loop, so it cannot fire during a
        // parse that blocks this thread.
        QTimer::singleShot(0, this, [&] { timerFired = true; });
        // Wrapped in a coroutine so that the two observations are made right where the await
        // resumes. The lambda is kept in a variable because the coroutine reads its captures
        // through that object, which must live until the task is done.
        auto parse = [&]() -> QCoro::Task<QList<TranscriptCue>> {
            QList<TranscriptCue> cues = co_await parseTranscriptAsync(text, u"text/vtt"_s);
            timerFiredFirst = timerFired;
            resumedOn = QThread::currentThread();
            co_return cues;
        };
        const QList<TranscriptCue> cues = test::await(parse());
        QVERIFY(cues == expected);
        QVERIFY(timerFiredFirst);
        // The parse may run elsewhere, but the code after co_await must be back on the caller's
        // thread, where it can touch the caller's objects without locking.
        QCOMPARE(resumedOn, QThread::currentThread());
    }
};

// A core application is enough: it supplies the event loop for the timer and the coroutine, and
// the tests run without a display.
QTEST_GUILESS_MAIN(TestTranscriptParser)
#include "tst_transcript_parser.moc"
