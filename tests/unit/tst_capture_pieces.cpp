// The pieces of stream capture that need no connection: cutting Ogg pages out of chunks of any size and
// keeping the header set, taking ICY metadata blocks out of the audio, and naming the files.
#include "services/capture/AudioFrameCutter.h"
#include "services/capture/CaptureNames.h"
#include "services/capture/IcyByteLoop.h"
#include "services/capture/OggPageSplitter.h"

#include "OggPages.h"

#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {

using Pages = QList<QByteArray>;

Pages bytesOf(const QList<OggPageSplitter::Page> &pages)
{
    Pages out;
    for (const OggPageSplitter::Page &page : pages)
        out.append(page.bytes);
    return out;
}

const QByteArray kIdent = oggPage(kOggBos, 0, "\x01vorbis-identification");
// Over 255 bytes, so the segment table has more than one entry.
const QByteArray kComment = oggPage(0, 0, "\x03vorbis" + QByteArray(300, 'c'));
const QByteArray kSetup = oggPage(0, -1, "\x05vorbis-setup");
const QByteArray kAudio1 = oggPage(0, 4096, QByteArray(1000, 'a'));
const QByteArray kAudio2 = oggPage(0, 8192, QByteArray(700, 'b'));

QByteArray joined(const Pages &pages)
{
    QByteArray out;
    for (const QByteArray &p : pages)
        out += p;
    return out;
}

QByteArray block(const QByteArray &text)
{
    QByteArray padded = text;
    while (padded.size() % 16)
        padded.append('\0');
    return char(padded.size() / 16) + padded;
}

QByteArray le32(quint32 v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(char(v >> (8 * i)));
    return out;
}

// A comment packet: the prefix ("\x03vorbis" or "OpusTags"), the vendor and the fields.
QByteArray commentPacket(const QByteArray &prefix, const QList<QByteArray> &fields)
{
    QByteArray packet = prefix + le32(6) + "vendor" + le32(quint32(fields.size()));
    for (const QByteArray &f : fields)
        packet += le32(quint32(f.size())) + f;
    return packet;
}

// An MPEG-1 layer III frame at 44.1 kHz: 417 bytes at 128 kb/s, one more with padding.
QByteArray mp3Frame(bool padding, char fill)
{
    QByteArray frame("\xFF\xFB", 2);
    frame.append(char(0x90 | (padding ? 0x02 : 0))).append(char(0x44));
    frame.append(QByteArray(417 + (padding ? 1 : 0) - 4, fill));
    return frame;
}

// An ADTS frame without CRC (AAC LC, 44.1 kHz, stereo) of `length` bytes.
QByteArray adtsFrame(int length, char fill)
{
    QByteArray frame;
    frame.append(char(0xFF)).append(char(0xF1)).append(char(0x50 | 0x00)).append(char(0x80 | (length >> 11)));
    frame.append(char((length >> 3) & 0xFF)).append(char(((length & 7) << 5) | 0x1F)).append(char(0xFC));
    frame.append(QByteArray(length - 7, fill));
    return frame;
}

struct LoopRun
{
    QByteArray audio;
    QList<qsizetype> blocks;
    QStringList titles;
};

LoopRun runLoop(qint64 metaint, const QByteArray &body, qsizetype chunk)
{
    LoopRun run;
    IcyByteLoop::Output output;
    output.audio = [&run](QByteArrayView audio) {
        run.audio += audio.toByteArray();
        run.blocks.append(audio.size());
        return true;
    };
    output.title = [&run](const QString &title) {
        run.titles.append(title);
        return true;
    };
    IcyByteLoop loop(metaint, output);
    for (qsizetype i = 0; i < body.size(); i += chunk)
        loop.feed(QByteArrayView(body).sliced(i, qMin(chunk, body.size() - i)));
    loop.flush();
    return run;
}

} // namespace

class TestCapturePieces : public QObject
{
    Q_OBJECT

private slots:
    void splitterCutsPages_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QList<qsizetype>>("cuts"); // chunk boundaries
        QTest::addColumn<Pages>("pages");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<bool>("complete");

        const QByteArray whole = kIdent + kComment + kSetup + kAudio1 + kAudio2;
        const Pages all{kIdent, kComment, kSetup, kAudio1, kAudio2};
        const QByteArray headerSet = kIdent + kComment + kSetup;
        const qsizetype second = kIdent.size();
        QTest::newRow("one chunk") << whole << QList<qsizetype>{} << all << headerSet << true;
        QTest::newRow("cut in a page header") << whole << QList<qsizetype>{second + 10} << all << headerSet << true;
        QTest::newRow("cut in a segment table") << whole << QList<qsizetype>{second + 28} << all << headerSet << true;
        QTest::newRow("cut in a page body") << whole << QList<qsizetype>{second + 100, second + 200} << all
                                            << headerSet << true;
        QTest::newRow("capture pattern across chunks") << whole << QList<qsizetype>{second + 2} << all << headerSet
                                                       << true;
        QList<qsizetype> everyByte;
        for (qsizetype i = 1; i < whole.size(); ++i)
            everyByte.append(i);
        QTest::newRow("one byte at a time") << whole << everyByte << all << headerSet << true;

        QTest::newRow("junk before and between pages")
            << "junkOgg" + kIdent + "xOgOggxx" + kComment + kSetup + "gS" + kAudio1 << QList<qsizetype>{3, 9}
            << Pages{kIdent, kComment, kSetup, kAudio1} << headerSet << true;
        // Only the last three bytes of a chunk without a pattern can begin one.
        QTest::newRow("no pattern in a chunk, then one across it")
            << "abcdefghijOg" + kIdent.mid(2) << QList<qsizetype>{12} << Pages{kIdent} << QByteArray() << false;
        QTest::newRow("three bytes or fewer") << "Ogg" + kIdent.mid(3) << QList<qsizetype>{1, 2} << Pages{kIdent}
                                              << QByteArray() << false;
        // The pattern must lie after the end of the page before it, not in its last bytes.
        const QByteArray endsLikePattern = oggPage(kOggBos, 0, "xxOgg");
        QTest::newRow("page ending like a pattern")
            << endsLikePattern + "S" + QByteArray(40, 'z') + kAudio1
            << QList<qsizetype>{endsLikePattern.size()} << Pages{endsLikePattern, kAudio1} << endsLikePattern << true;

        QTest::newRow("headers only so far") << kIdent + kComment << QList<qsizetype>{} << Pages{kIdent, kComment}
                                             << QByteArray() << false;
        QTest::newRow("joined mid-stream") << kAudio1 + kAudio2 << QList<qsizetype>{}
                                           << Pages{kAudio1, kAudio2} << QByteArray() << true;
        // A chained stream: a beginning-of-stream page after audio starts a link with headers of its own.
        QTest::newRow("joined mid-stream, then a new link")
            << kAudio1 + kIdent + kSetup + kAudio2 << QList<qsizetype>{} << Pages{kAudio1, kIdent, kSetup, kAudio2}
            << kIdent + kSetup << true;
        QTest::newRow("second link replaces the first one's headers")
            << whole + kIdent + kAudio1 << QList<qsizetype>{} << all + Pages{kIdent, kAudio1} << kIdent << true;
        QTest::newRow("second link's headers not yet complete")
            << whole + kIdent + kComment << QList<qsizetype>{} << all + Pages{kIdent, kComment} << QByteArray()
            << false;
        QTest::newRow("granule -1 without a beginning") << kSetup + kAudio1 << QList<qsizetype>{}
                                                        << Pages{kSetup, kAudio1} << QByteArray() << true;
        QTest::newRow("unfinished last page") << kIdent + kAudio1.left(500) << QList<qsizetype>{} << Pages{kIdent}
                                              << QByteArray() << false;
    }
    void splitterCutsPages()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QList<qsizetype>, cuts);
        QFETCH(Pages, pages);
        QFETCH(QByteArray, headers);
        QFETCH(bool, complete);
        OggPageSplitter splitter;
        Pages got;
        qsizetype from = 0;
        cuts.append(stream.size());
        for (const qsizetype cut : cuts) {
            got += bytesOf(splitter.add(QByteArrayView(stream).sliced(from, cut - from)));
            from = cut;
        }
        QCOMPARE(got.size(), pages.size());
        QCOMPARE(got, pages);
        QCOMPARE(splitter.headerBytes(), headers);
        QCOMPARE(splitter.headersComplete(), complete);
    }

    void splitterPagesAreCopies()
    {
        OggPageSplitter splitter;
        QByteArray chunk = kIdent + kAudio1;
        const Pages pages = bytesOf(splitter.add(chunk));
        chunk.fill('x');
        QCOMPARE(pages, (Pages{kIdent, kAudio1}));
        QCOMPARE(splitter.headerBytes(), kIdent);
    }

    // Each page says whether it is a header page and whether it opens a new link, however chunks fall.
    void splitterMarksLinks()
    {
        const QByteArray stream = kIdent + kComment + kSetup + kAudio1 + kIdent + kSetup + kAudio2 + kAudio1;
        for (const qsizetype chunk : {qsizetype(1), qsizetype(100), stream.size()}) {
            OggPageSplitter splitter;
            QList<OggPageSplitter::Page> pages;
            for (qsizetype i = 0; i < stream.size(); i += chunk)
                pages += splitter.add(QByteArrayView(stream).sliced(i, qMin(chunk, stream.size() - i)));
            QList<std::pair<bool, bool>> kinds;
            for (const OggPageSplitter::Page &p : pages)
                kinds.append({p.header, p.startsLink});
            QCOMPARE(kinds, (QList<std::pair<bool, bool>>{{true, true}, {true, false}, {true, false}, {false, false},
                                                          {true, true}, {true, false}, {false, false}, {false, false}}));
        }
    }

    // The track's title from the link's comment header, once the header set is complete.
    void splitterReadsLinkTitle_data()
    {
        QTest::addColumn<QByteArray>("comment");
        QTest::addColumn<QString>("title");
        const QByteArray vorbis("\x03vorbis");
        QTest::newRow("vorbis artist and title")
            << commentPacket(vorbis, {"ENCODER=x", "title=Song", "ARTIST=Band"}) + '\x01' << u"Band - Song"_qs;
        QTest::newRow("opus title only") << commentPacket("OpusTags", {"TITLE=Solo"}) << u"Solo"_qs;
        QTest::newRow("UTF-8") << commentPacket("OpusTags", {"TITLE=\xe5\x9d\x82"}) << u"\u5742"_qs;
        QTest::newRow("first title wins") << commentPacket(vorbis, {"TITLE=One", "TITLE=Two"}) << u"One"_qs;
        QTest::newRow("no title") << commentPacket(vorbis, {"ARTIST=Band"}) << QString();
        QTest::newRow("placeholder") << commentPacket(vorbis, {"TITLE=Unknown"}) << QString();
        QTest::newRow("field longer than the packet")
            << commentPacket(vorbis, {"TITLE=Song"}).chopped(2) << QString();
        QTest::newRow("not a comment header") << commentPacket("\x03theora", {"TITLE=Song"}) << QString();
    }
    void splitterReadsLinkTitle()
    {
        QFETCH(QByteArray, comment);
        QFETCH(QString, title);
        const bool opus = comment.startsWith("OpusTags");
        const QByteArray ident = oggPage(kOggBos, 0, opus ? "OpusHead" + QByteArray(11, 'h') : "\x01vorbis" + QByteArray(23, 'i'));
        OggPageSplitter splitter;
        splitter.add(ident + oggPage(0, 0, comment));
        QCOMPARE(splitter.linkTitle(), std::optional<QString>());
        splitter.add(kAudio1);
        QCOMPARE(splitter.linkTitle().value_or(QString()), title);
    }

    // Each audio page is measured by the granule positions of its link's Vorbis or Opus stream, at the
    // rate the identification header gives: from the link's start when no page is missing after the
    // header pages, else from the first position seen. Without a usable rate a page says it cannot tell.
    void splitterMeasuresAudio_data()
    {
        using Measures = QList<std::pair<qint64, int>>;
        QTest::addColumn<QByteArray>("ident");
        QTest::addColumn<QList<qint64>>("granules"); // of the audio pages, whose sequence numbers follow
        QTest::addColumn<quint32>("firstSequence"); // of the first audio page; 2 follows the headers
        QTest::addColumn<Measures>("measures");
        const QByteArray vorbis = "\x01vorbis" + le32(0) + char(2) + le32(44100) + QByteArray(15, '\0');
        QTest::newRow("vorbis from its start") << vorbis << QList<qint64>{4410, 8820, 13230} << quint32(2)
                                               << Measures{{4410, 44100}, {4410, 44100}, {4410, 44100}};
        QTest::newRow("joined after its start") << vorbis << QList<qint64>{441000, 445410} << quint32(9)
                                                << Measures{{0, 44100}, {4410, 44100}};
        QTest::newRow("a page that ends no packet") << vorbis << QList<qint64>{4410, -1, 8820} << quint32(2)
                                                    << Measures{{4410, 44100}, {0, 44100}, {4410, 44100}};
        QTest::newRow("opus counts at 48 kHz") << "OpusHead" + QByteArray(11, 'h') << QList<qint64>{960} << quint32(2)
                                               << Measures{{960, 48000}};
        QTest::newRow("a rate no encoder makes") << "\x01vorbis" + QByteArray(23, 'i') << QList<qint64>{4410}
                                                 << quint32(2) << Measures{{0, 0}};
    }
    void splitterMeasuresAudio()
    {
        using Measures = QList<std::pair<qint64, int>>;
        QFETCH(QByteArray, ident);
        QFETCH(QList<qint64>, granules);
        QFETCH(quint32, firstSequence);
        QFETCH(Measures, measures);
        QByteArray stream = oggPage(kOggBos, 0, ident, 0) + oggPage(0, 0, "\x03vorbis" + QByteArray(20, 'c'), 1);
        for (int i = 0; i < granules.size(); ++i)
            stream += oggPage(0, granules[i], QByteArray(100, 'a'), firstSequence + quint32(i));
        OggPageSplitter splitter;
        Measures got;
        for (const OggPageSplitter::Page &page : splitter.add(stream))
            if (!page.header)
                got.append({page.samples, page.sampleRate});
        QCOMPARE(got, measures);
    }

    // MP3 and ADTS go out in whole frames: the broken frame a stream begins with is dropped, an
    // unfinished one waits for the next file at a cut and is dropped at the end.
    void frameCutter_data()
    {
        QTest::addColumn<QByteArray>("prefix");
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<int>("mode");
        QList<QByteArray> mp3;
        for (int i = 0; i < 12; ++i)
            mp3.append(mp3Frame(i % 3 == 1, char('a' + i)));
        QList<QByteArray> adts;
        for (int i = 0; i < 12; ++i)
            adts.append(adtsFrame(300 + 37 * i, char('a' + i)));
        QTest::newRow("mp3 joined mid-frame") << mp3[0].right(150) << mp3 << int(AudioFrameCutter::Mode::Mpeg);
        QTest::newRow("adts joined mid-frame") << adts[0].right(99) << adts << int(AudioFrameCutter::Mode::Adts);
        // A false sync in the broken first frame: a header whose next frame is not there.
        QTest::newRow("mp3 false sync first") << QByteArray("\xFF\xFB\x90\x44xyz", 7) << mp3
                                              << int(AudioFrameCutter::Mode::Mpeg);
    }
    void frameCutter()
    {
        QFETCH(QByteArray, prefix);
        QFETCH(QList<QByteArray>, frames);
        QFETCH(int, mode);
        QByteArray stream = prefix;
        for (const QByteArray &f : frames)
            stream += f;
        // Cut in the middle of frame 6, then end in the middle of the last frame.
        qsizetype cutAt = prefix.size();
        for (int i = 0; i < 6; ++i)
            cutAt += frames[i].size();
        cutAt += 100;
        const QByteArray sent = stream.chopped(50);
        for (const qsizetype chunk : {qsizetype(1), qsizetype(333), sent.size()}) {
            AudioFrameCutter cutter;
            QByteArray first, second;
            for (qsizetype i = 0; i < sent.size(); i += chunk) {
                const qsizetype end = qMin(i + chunk, sent.size());
                if (i < cutAt && end >= cutAt) {
                    first += cutter.add(QByteArrayView(sent).sliced(i, cutAt - i));
                    first += cutter.cut();
                    second += cutter.add(QByteArrayView(sent).sliced(cutAt, end - cutAt));
                } else {
                    (i < cutAt ? first : second) += cutter.add(QByteArrayView(sent).sliced(i, end - i));
                }
            }
            second += cutter.finish();
            QCOMPARE(int(cutter.mode()), mode);
            QByteArray expectFirst, expectSecond;
            for (int i = 0; i < 6; ++i)
                expectFirst += frames[i];
            for (int i = 6; i < frames.size() - 1; ++i)
                expectSecond += frames[i];
            QCOMPARE(first.size(), expectFirst.size());
            QCOMPARE(first, expectFirst);
            QCOMPARE(second, expectSecond);
        }
    }

    // Junk between frames is dropped until two frames of the stream's layout follow each other again;
    // a frame of another layout (a lone false sync) is junk too.
    void frameCutterSkipsJunk()
    {
        QList<QByteArray> mp3;
        for (int i = 0; i < 8; ++i)
            mp3.append(mp3Frame(false, char('a' + i)));
        const QByteArray otherLayout = QByteArray("\xFF\xF3\x90\x44", 4) + QByteArray(200, 'o'); // MPEG-2
        const QByteArray stream = mp3[0] + mp3[1] + mp3[2] + "junk\xFF\xFB" + otherLayout + mp3[3] + mp3[4] +
                                  mp3[5] + mp3[6] + mp3[7];
        AudioFrameCutter cutter;
        QByteArray out = cutter.add(stream);
        out += cutter.finish();
        QCOMPARE(out, mp3[0] + mp3[1] + mp3[2] + mp3[3] + mp3[4] + mp3[5] + mp3[6] + mp3[7]);
        QCOMPARE(cutter.dropped(), 6 + otherLayout.size());
    }

    // What shows no frames is another codec: held no longer than the sniff limit, then passed on whole.
    void frameCutterPassesOtherStreams()
    {
        QByteArray other(AudioFrameCutter::kSniffBytes + 500, 'x');
        other[10] = char(0xFF); // a lone sync byte
        other[11] = char(0xFB);
        AudioFrameCutter cutter;
        QCOMPARE(cutter.add(QByteArrayView(other).first(4000)), QByteArray());
        QCOMPARE(cutter.cut(), other.first(4000));
        QByteArray out = cutter.add(QByteArrayView(other).sliced(4000));
        QCOMPARE(int(cutter.mode()), int(AudioFrameCutter::Mode::Raw));
        QCOMPARE(out, other.sliced(4000));
        QCOMPARE(cutter.add("more"), QByteArray("more"));
        QCOMPARE(cutter.finish(), QByteArray());
    }

    void icyLoop_data()
    {
        QTest::addColumn<qint64>("metaint");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("audio");
        QTest::addColumn<QStringList>("titles");

        const QByteArray a("AAAA"), b("BBBB"), c("CCCC");
        QTest::newRow("length byte 0: no block") << qint64(4) << a + '\0' + b + block("StreamTitle='One';") + c
                                                 << a + b + c << QStringList{u"One"_qs};
        QTest::newRow("interval of one byte")
            << qint64(1)
            << "x" + block("StreamTitle='One';") + "y" + QByteArray(1, '\0') + "z" + block("StreamTitle='Two';") + "w"
            << QByteArray("xyzw") << QStringList{u"One"_qs, u"Two"_qs};
        QTest::newRow("no usable title") << qint64(4)
                                         << a + block("StreamTitle='';") + b + block("StreamUrl='x';") + c
                                         << a + b + c << QStringList{};
        QTest::newRow("every title is handed on, repeats too")
            << qint64(4) << a + block("StreamTitle='One';") + b + block("StreamTitle='One';") + c << a + b + c
            << QStringList{u"One"_qs, u"One"_qs};
        QTest::newRow("largest block") << qint64(2) << "xy" + block("StreamTitle='" + QByteArray(4000, 't') + "';") + "z"
                                       << QByteArray("xyz") << QStringList{QString(4000, u't')};
        QTest::newRow("interval 65535") << qint64(65535)
                                        << QByteArray(65535, 'p') + block("StreamTitle='Big';") + QByteArray(10, 'q')
                                        << QByteArray(65535, 'p') + QByteArray(10, 'q') << QStringList{u"Big"_qs};
    }
    void icyLoop()
    {
        QFETCH(qint64, metaint);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, audio);
        QFETCH(QStringList, titles);
        for (const qsizetype chunk : {qsizetype(1), qsizetype(7), qsizetype(4096), body.size()}) {
            const LoopRun run = runLoop(metaint, body, chunk);
            QCOMPARE(run.audio, audio);
            QCOMPARE(run.titles, titles);
        }
    }

    // Audio goes out in blocks of 8192 bytes however the chunks fall; the rest on a flush.
    void icyLoopFlushesEvery8192Bytes()
    {
        const QByteArray body = QByteArray(16000, 'a') + '\0' + QByteArray(4384, 'b');
        for (const qsizetype chunk : {qsizetype(100), qsizetype(16001), body.size()}) {
            const LoopRun run = runLoop(16000, body, chunk);
            QCOMPARE(run.blocks, (QList<qsizetype>{8192, 8192, 4000}));
        }
    }

    void icyLoopStopsWhenAsked()
    {
        int titles = 0;
        QByteArray audio;
        IcyByteLoop::Output output;
        output.audio = [&](QByteArrayView bytes) {
            audio += bytes.toByteArray();
            return true;
        };
        output.title = [&](const QString &) { return ++titles < 1; };
        IcyByteLoop loop(2, output);
        QVERIFY(!loop.feed(QByteArray("ab") + block("StreamTitle='One';") + "cd" + block("StreamTitle='Two';")));
        QCOMPARE(titles, 1);
        loop.flush();
        QCOMPARE(audio, QByteArray("ab"));
    }

    void namePart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("part");
        QTest::newRow("station") << u"Radio Één 1"_qs << u"radio_n_1"_qs;
        QTest::newRow("title") << u"Artist - Song!"_qs << u"artist_-_song"_qs;
        QTest::newRow("non-ASCII only") << u"Ééà"_qs << QString();
        QTest::newRow("outer whitespace") << u"  A\t b \n"_qs << u"_a_b_"_qs;
        QTest::newRow("dropped character inside whitespace") << u"a É b"_qs << u"a_b"_qs;
        QTest::newRow("parent folders") << u"../../x"_qs << u"x"_qs;
        QTest::newRow("path separators") << u"a/b\\c:d"_qs << u"abcd"_qs;
    }
    void namePart()
    {
        QFETCH(QString, text);
        QFETCH(QString, part);
        QCOMPARE(captureNamePart(text), part);
    }

    void fileExtension_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("extension");
        QTest::newRow("AAC+") << u"AAC+"_qs << u"aac"_qs;
        QTest::newRow("MP4") << u"MP4"_qs << u"aac"_qs;
        QTest::newRow("OGG") << u"OGG"_qs << u"ogg"_qs;
        QTest::newRow("Vorbis") << u"Vorbis"_qs << u"ogg"_qs;
        QTest::newRow("Opus") << u"opus"_qs << u"ogg"_qs;
        QTest::newRow("FLAC") << u"FLAC"_qs << u"flac"_qs;
        QTest::newRow("WMA") << u"WMA"_qs << u"wma"_qs;
        QTest::newRow("MP3") << u"MP3"_qs << u"mp3"_qs;
        QTest::newRow("empty") << QString() << u"mp3"_qs;
        QTest::newRow("unknown") << u"speex"_qs << u"mp3"_qs;
    }
    void fileExtension()
    {
        QFETCH(QString, codec);
        QFETCH(QString, extension);
        QCOMPARE(captureFileExtension(codec), extension);
    }

    void fileName_data()
    {
        QTest::addColumn<QString>("station");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("suffix");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << u"Radio Één 1"_qs << u"Artist - Song!"_qs << 0
                               << u"radio_n_1_artist_-_song_1700000000123.mp3"_qs;
        QTest::newRow("empty title part") << u"FM"_qs << u"Ωμέγα"_qs << 0 << u"fm__1700000000123.mp3"_qs;
        QTest::newRow("suffix") << u"FM"_qs << u"x"_qs << 2 << u"fm_x_1700000000123-2.mp3"_qs;
        const QString longTitle = QString(500, u'é') + QString(500, u't');
        QTest::newRow("long title") << u"FM"_qs << longTitle << 0
                                    << u"fm_"_qs + QString(200 - 3 - 18, u't') + u"_1700000000123.mp3"_qs;
        QTest::newRow("long station and title")
            << QString(300, u's') << QString(300, u't') << 0
            << QString(60, u's') + u'_' + QString(200 - 61 - 18, u't') + u"_1700000000123.mp3"_qs;
    }
    void fileName()
    {
        QFETCH(QString, station);
        QFETCH(QString, title);
        QFETCH(int, suffix);
        QFETCH(QString, name);
        const QString got = captureFileName(station, title, 1700000000123, u"mp3"_qs, suffix);
        QCOMPARE(got, name);
        QVERIFY(got.toUtf8().size() <= kMaxCaptureFileNameBytes);
    }
};

QTEST_GUILESS_MAIN(TestCapturePieces)
#include "tst_capture_pieces.moc"
