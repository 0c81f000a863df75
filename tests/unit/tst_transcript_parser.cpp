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
    QString text;
    for (int s = 0; s <= last; s += step)
        text += QStringLiteral("[%1:%2] w%3\n").arg(s / 60).arg(s % 60, 2, 10, QChar(u'0')).arg(s);
    return text;
}

// Cues two seconds apart, the speaker changing every third cue.
QString longWebVtt(int cues)
{
    auto stamp = [](int s) {
        return QStringLiteral("%1:%2:%3.000")
            .arg(s / 3600, 2, 10, QChar(u'0'))
            .arg(s / 60 % 60, 2, 10, QChar(u'0'))
            .arg(s % 60, 2, 10, QChar(u'0'));
    };
    QString text = u"WEBVTT\n\n"_s;
    for (int i = 0; i < cues; ++i)
        text += QStringLiteral("%1 --> %2\n<v Speaker %3>Words of cue %4.\n\n")
                    .arg(stamp(2 * i), stamp(2 * i + 1))
                    .arg(i / 3 % 2)
                    .arg(i);
    return text;
}

} // namespace

class TestTranscriptParser : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void pick_data()
    {
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<int>("picked"); // -1: none

        QTest::newRow("no references") << QStringList() << -1;
        QTest::newRow("WebVTT beats SubRip and HTML")
            << QStringList{u"text/html"_s, u"application/x-subrip"_s, u"text/vtt"_s} << 2;
        QTest::newRow("JSON beats all") << QStringList{u"text/vtt"_s, u"application/srt"_s, u"application/json"_s}
                                        << 2;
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
        for (int i = 0; i < types.size(); ++i)
            refs.append(TranscriptRef{QStringLiteral("https://example.test/t%1").arg(i), types[i], u"en"_s});
        const std::optional<TranscriptRef> ref = pickTranscript(refs);
        QCOMPARE(ref.has_value(), picked >= 0);
        if (ref)
            QCOMPARE(ref->url, refs[picked].url);
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("cues");

        // JSON segment lists
        QTest::newRow("JSON times in seconds, body")
            << jsonText("[{'startTime': 1.5, 'endTime': 3, 'body': 'Hi'}]") << u"application/json"_s
            << QStringList{u"1500..3000 Hi"_s};
        QTest::newRow("JSON start as text, text for words")
            << jsonText("[{'start': '2.25', 'text': 'Hi'}]") << QString() << QStringList{u"2250.._ Hi"_s};
        QTest::newRow("JSON null falls back, other values are text")
            << jsonText("[{'startTime': null, 'start': 4, 'body': null, 'text': 42, 'endTime': true, 'end': 9}]")
            << QString() << QStringList{u"4000.._ 42"_s};
        QTest::newRow("JSON blank words skipped, speaker trimmed")
            << jsonText("{'segments': [{'body': '  '}, 7, {'body': ' a ', 'speaker': ' Ann ', 'start': 40}]}") << QString()
            << QStringList{u"40000.._ <Ann> a"_s};
        QTest::newRow("JSON rounds half away from zero")
            << jsonText("[{'start': 0.0025, 'end': '2.0025', 'body': 'a', 'speaker': 'x'},"
                    " {'start': 1.0005, 'body': 'b', 'speaker': 'y'}]")
            << QString() << QStringList{u"3..2003 <x> a"_s, u"1001.._ <y> b"_s};
        QTest::newRow("JSON just below 25 s is one paragraph")
            << jsonText("[{'start': 0, 'end': 2, 'body': 'a', 'speaker': 'S'},"
                    " {'start': 24.999, 'end': 26, 'body': 'b', 'speaker': 'S'}]")
            << QString() << QStringList{u"0..26000 <S> a b"_s};
        QTest::newRow("JSON exactly 25 s apart is two")
            << jsonText("[{'start': 0, 'end': 2, 'body': 'a', 'speaker': 'S'},"
                    " {'start': 25, 'end': 26, 'body': 'b', 'speaker': 'S'}]")
            << QString() << QStringList{u"0..2000 <S> a"_s, u"25000..26000 <S> b"_s};
        QTest::newRow("JSON empty segments read as plain lines")
            << jsonText("{'segments': []}") << u"application/json"_s << QStringList{jsonText("_.._ {'segments': []}")};
        QTest::newRow("JSON with a number as speaker read as plain lines")
            << jsonText("[{'start': 1, 'body': 'a', 'speaker': 'A'},\n{'start': 2, 'body': 'b', 'speaker': 5}]")
            << QString()
            << QStringList{jsonText("_.._ [{'start': 1, 'body': 'a', 'speaker': 'A'},"),
                           jsonText("_.._ {'start': 2, 'body': 'b', 'speaker': 5}]")};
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
        QTest::newRow("lower-case note is no speaker")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nnote: this is said\n"_s << QString()
            << QStringList{u"1000..2000 note: this is said"_s};
        QTest::newRow("name prefix as matched, up to 31 characters")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\nDr. Who-2 : hi\n\n"
               "00:30.000 --> 00:31.000\nAbcdefghijklmnopqrstuvwxyz01234: long\n\n"
               "01:00.000 --> 01:01.000\nAbcdefghijklmnopqrstuvwxyz012345: too long\n\n"
               "01:30.000 --> 01:31.000\nTime:10\n"_s
            << QString()
            << QStringList{u"1000..2000 <Dr. Who-2 > hi"_s, u"30000..31000 <Abcdefghijklmnopqrstuvwxyz01234> long"_s,
                           u"60000..61000 Abcdefghijklmnopqrstuvwxyz012345: too long"_s, u"90000..91000 Time:10"_s};
        QTest::newRow("timing line without fractions is no cue")
            << u"WEBVTT\n\n00:01 --> 00:04\nSkipped\n\n00:05.000 --> 00:06.000\nKept\n"_s << u"text/vtt"_s
            << QStringList{u"5000..6000 Kept"_s};
        QTest::newRow("CRLF line ends")
            << u"WEBVTT\r\n\r\n00:00:01.000 --> 00:00:02.000\r\nA\r\n\r\n00:00:30.000 --> 00:00:31.000\r\nB\r\n"_s
            << u"text/vtt"_s << QStringList{u"1000..2000 A"_s, u"30000..31000 B"_s};
        QTest::newRow("cue settings after the end time")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.500 align:start position:10%\nHi\n"_s << u"text/vtt"_s
            << QStringList{u"1000..2500 Hi"_s};
        QTest::newRow("hours absent and present")
            << u"WEBVTT\n\n01:02.003 --> 1:01:02.5\nX\n"_s << u"text/vtt"_s << QStringList{u"62003..3662500 X"_s};
        QTest::newRow("identifier line, several text lines")
            << u"WEBVTT\n\nintro\n00:00:01.000 --> 00:00:02.000\nfirst line\nsecond line\n"_s << u"text/vtt"_s
            << QStringList{u"1000..2000 first line second line"_s};
        QTest::newRow("voice tag with a class")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<v.loud Bob>Hey</v>\n"_s << u"text/vtt"_s
            << QStringList{u"1000..2000 <Bob> Hey"_s};
        QTest::newRow("voice tags: tab after a class, two words, later in the text")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\n<v.a.b\tCy>one\n\n"
               "00:30.000 --> 00:31.000\n<v  Bob Smith >two\n\n"
               "01:00.000 --> 01:01.000\nsaid <v.x Dee>three\n\n"
               "01:30.000 --> 01:31.000\n<vx Eve>four\n"_s
            << u"text/vtt"_s
            << QStringList{u"1000..2000 <Cy> one"_s, u"30000..31000 <Bob Smith> two"_s,
                           u"60000..61000 <Dee> said three"_s, u"90000..91000 four"_s};
        QTest::newRow("voice tag wins over a name prefix")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<v Ann>Bob: hi\n"_s << u"text/vtt"_s
            << QStringList{u"1000..2000 <Ann> Bob: hi"_s};
        QTest::newRow("cue of tags only is dropped, unclosed tag kept")
            << u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<i></i>\n\n00:00:30.000 --> 00:00:31.000\na <> b <c\n"_s
            << u"text/vtt"_s << QStringList{u"30000..31000 a <> b <c"_s};
        QTest::newRow("SubRip known by its shape, short cues merged")
            << u"1\n00:00:01,000 --> 00:00:02,000\nHi\n\n2\n00:00:03,000 --> 00:00:04,000\nthere\n"_s << QString()
            << QStringList{u"1000..4000 Hi there"_s};
        QTest::newRow("a timing line anywhere makes cue blocks")
            << u"Transcript\n\n00:00:05.000 --> 00:00:06.000\nHi\n"_s << u"text/plain"_s
            << QStringList{u"5000..6000 Hi"_s};
        QTest::newRow("leading white space and a byte-order mark before the header")
            << u"\uFEFF \n\tWEBVTT\n\nNOTE nothing said\n"_s << QString() << QStringList();
        QTest::newRow("byte-order mark before JSON")
            << u"\uFEFF"_s + jsonText("[{'start': 1, 'body': 'a'}]") << QString() << QStringList{u"1000.._ a"_s};

        // Merging
        QTest::newRow("merging over many cues starts anew 25 s after the paragraph's start")
            << stampedLines(5, 60) << QString()
            << QStringList{u"0.._ w0 w5 w10 w15 w20"_s, u"25000.._ w25 w30 w35 w40 w45"_s, u"50000.._ w50 w55 w60"_s};
        QTest::newRow("merging keeps speakers apart and ends at the last end")
            << u"WEBVTT\n\n00:01.000 --> 00:02.000\n<v A>a1\n\n00:03.000 --> 00:04.000\n<v A>a2\n\n"
               "00:05.000 --> 00:06.000\n<v B>b\n\n00:07.000 --> 00:08.000\n<v A>a3\n\n"
               "00:09.000 --> 00:10.000\nn1\n\n00:11.000 --> 00:12.000\nn2\n\n"
               "garbage --> 00:13.000 x 00:13.000 --> 00:14.000\nuntimed\n\n00:15.000 --> 00:16.000\nn3\n"_s
            << u"text/vtt"_s
            << QStringList{u"1000..4000 <A> a1 a2"_s, u"5000..6000 <B> b"_s, u"7000..8000 <A> a3"_s,
                           u"9000..12000 n1 n2"_s, u"_..13000 untimed"_s, u"15000..16000 n3"_s};

        // Bounds
        QTest::newRow("JSON times bounded")
            << jsonText("[{'start': 1e30, 'end': -1, 'body': 'a'}, {'start': '1e400', 'end': 'NaN', 'body': 'b'},"
                    " {'start': 3600000, 'end': 3600000.001, 'body': 'c', 'speaker': 'x'},"
                    " {'start': '-0.0001', 'end': 'Infinity', 'body': 'd'}, {'start': ' 7 ', 'end': '1,5', 'body': 'e'}]")
            << QString()
            << QStringList{u"_.._ a"_s, u"_.._ b"_s, u"3600000000.._ <x> c"_s, u"_.._ d"_s, u"7000.._ e"_s};
        QTest::newRow("stamps bounded")
            << u"WEBVTT\n\n123456789012345678901234567890:00.000 --> 00:01.000\na\n\n"
               "1234567890123456789012345678901234567890123:00.000 --> 00:02.000\nb\n\n"
               "1000:00:00.000 --> 1000:00:00.001 x 00:00.000 --> 00:01.000\nc\n\n"
               "00:00:03.000 --> 01:-1:05.000 x 00:00.000 --> 00:01.000\n<v D>d\n"_s
            << u"text/vtt"_s
            << QStringList{u"_..1000 a"_s, u"_..2000 b"_s, u"3600000000.._ c"_s, u"3000.._ <D> d"_s};

        // Plain text and HTML
        QTest::newRow("plain stamps start cues, other lines continue them")
            << u"[00:01] Hello\nworld\n(1:02:03.5) Next\n"_s << QString()
            << QStringList{u"1000.._ Hello world"_s, u"3723500.._ Next"_s};
        QTest::newRow("plain without stamps, one cue per line")
            << u"one\n\n  two  \r\nthree"_s << QString() << QStringList{u"_.._ one"_s, u"_.._ two"_s, u"_.._ three"_s};
        QTest::newRow("a line of only a stamp is text")
            << u"[00:01]\nHello\n[00:02] World\n[0:33,25] x\n12:30 noon,"_s << QString()
            << QStringList{u"_.._ [00:01]"_s, u"_.._ Hello"_s, u"2000.._ World"_s, u"33250.._ x"_s,
                           u"750000.._ noon,"_s};
        QTest::newRow("white space after a stamp as ECMAScript knows it")
            << u"[00:01]\u00A0Hello\n[00:40]\u3000there"_s << QString()
            << QStringList{u"1000.._ Hello"_s, u"40000.._ there"_s};
        QTest::newRow("lone surrogate does not stop the stamps")
            << QStringLiteral("[00:01] a") + QChar(0xD800) + u"b"_s << QString()
            << QStringList{QStringLiteral("1000.._ a") + QChar(QChar::ReplacementCharacter) + u"b"_s};
        QTest::newRow("HTML paragraphs and breaks")
            << u"<p>Hi<br>there</p>"_s << QString() << QStringList{u"_.._ Hi"_s, u"_.._ there"_s};
        QTest::newRow("HTML by type, tags in any case, entities kept, stamps read")
            << u"Tom &amp; <b>Jerry</b><BR/>[00:05]\t\t<i>Go</i>  now</DIV>more"_s << u"text/html"_s
            << QStringList{u"_.._ Tom &amp; Jerry"_s, u"5000.._ Go now more"_s};
        QTest::newRow("HTML tag names that only begin like a break")
            << u"<div>a<bro>b</pre>c</divx>d</span>e"_s << QString()
            << QStringList{u"_.._ a"_s, u"_.._ b"_s, u"_.._ c"_s, u"_.._ d e"_s};
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QFETCH(QStringList, cues);
        QCOMPARE(render(parseTranscript(text, type)), cues);
    }

    // Many "<v." before one ">": read in one pass, not tried again from each "<v".
    void voiceTagsTakeOnePass()
    {
        const QString vtt =
            u"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n"_s + QString(u"<v.<"_s).repeated(500'000) + u"> said"_s;
        QCOMPARE(render(parseTranscript(vtt, u"text/vtt"_s)), QStringList{u"1000..2000 said"_s});
    }

    void parsesOffTheCallersThread()
    {
        const QString text = longWebVtt(20'000);
        const QList<TranscriptCue> expected = parseTranscript(text, u"text/vtt"_s);
        QVERIFY(expected.size() > 1000);

        // A timer due at once fires while the parse runs only when the parse leaves the thread free.
        bool timerFired = false;
        bool timerFiredFirst = false;
        QThread *resumedOn = nullptr;
        QTimer::singleShot(0, this, [&] { timerFired = true; });
        auto parse = [&]() -> QCoro::Task<QList<TranscriptCue>> {
            QList<TranscriptCue> cues = co_await parseTranscriptAsync(text, u"text/vtt"_s);
            timerFiredFirst = timerFired;
            resumedOn = QThread::currentThread();
            co_return cues;
        };
        const QList<TranscriptCue> cues = test::await(parse());
        QVERIFY(cues == expected);
        QVERIFY(timerFiredFirst);
        QCOMPARE(resumedOn, QThread::currentThread());
    }
};

QTEST_GUILESS_MAIN(TestTranscriptParser)
#include "tst_transcript_parser.moc"
