// Stream capture of a real Icecast on 127.0.0.1: MP3 and ADTS AAC mounts fed by ffmpeg whose ICY title
// changes at chosen moments (on a Latin-1 mount too), chained Ogg Vorbis and Opus streams made from the
// files of a Debian sound theme and sent by oggfwd, and Ogg mounts relayed by the loopback station, which
// weaves ICY metadata blocks into the real pages. Every file must decode on its own, whole and without an
// error, at its own sample rate and channels.
#include "services/PendingUploads.h"
#include "services/capture/StreamRecorderService.h"

#include "HostileStation.h"
#include "IcecastFixture.h"
#include "TestAwait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace wavorly;
using namespace wavorly::test;

namespace {

constexpr int kWaitMs = 10000;
// Each track lasts this long, comfortably past the 2 s sliver rule.
constexpr int kTrackMs = 2600;

struct Capture
{
    QTemporaryDir dir;
    QList<Recording> saved;
    QStringList opened;
    QStringList reasons;
    qint64 total = 0;
    std::unique_ptr<StreamRecorderService> service;

    explicit Capture(const QString &codec)
    {
        StreamRecorderService::Callbacks callbacks;
        callbacks.bytesWritten = [this](qint64 t) { total = t; };
        callbacks.fileOpened = [this](const QString &, const QString &title) { opened << title; };
        callbacks.trackSaved = [this](const Recording &r) { saved << r; };
        callbacks.ended = [this](const QString &reason) { reasons << reason; };
        service = std::make_unique<StreamRecorderService>(CaptureStation{u"Fixture FM"_qs, u"u-1"_qs, codec, 128},
                                                          dir.path(), callbacks);
    }
    QStringList titles() const
    {
        QStringList out;
        for (const Recording &r : saved)
            out << r.trackTitle;
        return out;
    }
    // The audio files; each has its upload record beside it, as long as it waits.
    QStringList files() const
    {
        QStringList out = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        out.removeIf([](const QString &name) { return wavorly::pendinguploads::isRecordName(name); });
        return out;
    }
    QStringList savedNames() const
    {
        QStringList out;
        for (const Recording &r : saved)
            out << QFileInfo(*r.filePath).fileName();
        out.sort();
        return out;
    }
};

// What ffprobe has to say about a file: nothing, for one that decodes cleanly.
QString probeErrors(const QString &path)
{
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(u"ffprobe"_qs, {u"-v"_qs, u"error"_qs, path});
    if (!probe.waitForFinished(20000))
        return u"ffprobe did not finish"_qs;
    const QString out = QString::fromUtf8(probe.readAll()).trimmed();
    return probe.exitCode() == 0 ? out : u"exit %1: %2"_qs.arg(probe.exitCode()).arg(out);
}

// What a whole decode has to say: nothing, for a file that decodes from its first byte to its last.
QString decodeErrors(const QString &path)
{
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(u"ffmpeg"_qs, {u"-nostdin"_qs, u"-v"_qs, u"error"_qs, u"-i"_qs, path, u"-f"_qs, u"null"_qs, u"-"_qs});
    if (!ffmpeg.waitForFinished(30000))
        return u"ffmpeg did not finish"_qs;
    const QString out = QString::fromUtf8(ffmpeg.readAll()).trimmed();
    return ffmpeg.exitCode() == 0 ? out : u"exit %1: %2"_qs.arg(ffmpeg.exitCode()).arg(out);
}

// Whether the file's frames, as ffprobe reads them, cover it exactly: none broken at its start (which a
// decoder skips quietly), none cut short at its end.
QString framesCoverFile(const QString &path)
{
    QProcess probe;
    probe.start(u"ffprobe"_qs, {u"-v"_qs, u"error"_qs, u"-show_entries"_qs, u"packet=pos,size"_qs, u"-of"_qs,
                                u"compact=p=0"_qs, path});
    probe.waitForFinished(20000);
    qint64 expected = 0;
    for (const QByteArray &line : probe.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        qint64 size = -1, pos = -1;
        for (const QByteArray &field : line.trimmed().split('|')) {
            if (field.startsWith("size="))
                size = field.mid(5).toLongLong();
            else if (field.startsWith("pos="))
                pos = field.mid(4).toLongLong();
        }
        if (pos != expected)
            return u"a frame at %1 where %2 was expected"_qs.arg(pos).arg(expected);
        expected = pos + size;
    }
    const qint64 size = QFileInfo(path).size();
    return expected == size ? QString() : u"frames end at %1 of %2 bytes"_qs.arg(expected).arg(size);
}

// "<sample rate>/<channels>" of the file's first audio stream.
QString probeFormat(const QString &path)
{
    QProcess probe;
    probe.start(u"ffprobe"_qs, {u"-v"_qs, u"error"_qs, u"-select_streams"_qs, u"a:0"_qs, u"-show_entries"_qs,
                                u"stream=sample_rate,channels"_qs, u"-of"_qs, u"csv=p=0:s=/"_qs, path});
    probe.waitForFinished(20000);
    return QString::fromUtf8(probe.readAll()).trimmed();
}

// The beginning-of-stream pages of an Ogg file: one per link.
int oggLinks(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray bytes = f.readAll();
    int links = 0;
    for (qsizetype p = 0; p + 27 <= bytes.size();) {
        if (!bytes.sliced(p).startsWith("OggS"))
            return -1;
        if (uchar(bytes[p + 5]) & 0x02)
            ++links;
        const int segments = uchar(bytes[p + 26]);
        qsizetype length = 27 + segments;
        for (int i = 0; i < segments && p + 27 + i < bytes.size(); ++i)
            length += uchar(bytes[p + 27 + i]);
        p += length;
    }
    return links;
}

bool run(const QString &program, const QStringList &arguments, QString *error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    *error = program + u": "_qs + QString::fromUtf8(process.readAll());
    return false;
}

const QString kSounds = u"/usr/share/sounds/freedesktop/stereo/"_qs;

struct Link
{
    QString sound;   // a file of the freedesktop sound theme
    int loops;       // how often it plays in the link (re-encoded when more than once)
    int rate;        // of the encoding; 0 keeps the file's own
    int channels;    // likewise
    QStringList tags; // "title=...", "artist=..."
    QString title;   // what the capture should name the file
    QString format;  // what ffprobe should read from it
};

// A chained Ogg stream: each link one real file of the sound theme, with tags of its own.
QString makeChain(const QString &folder, bool opus, const QList<Link> &links, QString *error)
{
    QByteArray chain;
    for (int i = 0; i < links.size(); ++i) {
        const Link &link = links[i];
        const QString out = u"%1/link%2.ogg"_qs.arg(folder).arg(i);
        QStringList args{u"-nostdin"_qs, u"-v"_qs, u"error"_qs, u"-y"_qs};
        if (link.loops > 1)
            args << u"-stream_loop"_qs << QString::number(link.loops - 1);
        args << u"-i"_qs << kSounds + link.sound << u"-map_metadata"_qs << u"-1"_qs;
        if (!opus && link.loops == 1 && !link.rate) {
            args << u"-c:a"_qs << u"copy"_qs; // the file's own packets
        } else {
            args << u"-c:a"_qs << (opus ? u"libopus"_qs : u"libvorbis"_qs);
            if (link.rate)
                args << u"-ar"_qs << QString::number(link.rate);
            if (link.channels)
                args << u"-ac"_qs << QString::number(link.channels);
        }
        for (const QString &tag : link.tags)
            args << u"-metadata"_qs << tag;
        args << u"-serial_offset"_qs << QString::number(1000 * (i + 1)) << u"-f"_qs << u"ogg"_qs << out;
        if (!run(u"ffmpeg"_qs, args, error))
            return {};
        QFile f(out);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        chain += f.readAll();
    }
    const QString path = folder + u"/chain.ogg"_qs;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(chain) != chain.size())
        return {};
    return path;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

double probeDuration(const QString &path)
{
    QProcess probe;
    probe.start(u"ffprobe"_qs, {u"-v"_qs, u"error"_qs, u"-show_entries"_qs, u"format=duration"_qs, u"-of"_qs,
                                u"csv=p=0"_qs, path});
    probe.waitForFinished(20000);
    return QString::fromUtf8(probe.readAll()).trimmed().toDouble();
}

// The pages of an Ogg stream, in order; a stream that does not parse to its end gives none.
QList<QByteArray> oggPagesOf(const QByteArray &bytes)
{
    QList<QByteArray> pages;
    for (qsizetype p = 0; p < bytes.size();) {
        if (bytes.size() - p < 27 || !bytes.sliced(p).startsWith("OggS"))
            return {};
        const int segments = uchar(bytes[p + 26]);
        if (bytes.size() - p < 27 + segments)
            return {};
        qsizetype length = 27 + segments;
        for (int i = 0; i < segments; ++i)
            length += uchar(bytes[p + 27 + i]);
        if (bytes.size() - p < length)
            return {};
        pages << bytes.mid(p, length);
        p += length;
    }
    return pages;
}

qint64 granuleOf(const QByteArray &page)
{
    quint64 g = 0;
    for (int i = 7; i >= 0; --i)
        g = g << 8 | uchar(page[6 + i]);
    return qint64(g);
}

// One link of the stream the server sent: its pages, and the seconds of audio its granule positions span
// (from the link's start, or from its first position when the listener joined it late).
struct SentLink
{
    QList<QByteArray> pages;
    double seconds = 0;
};

QList<SentLink> linksOf(const QList<QByteArray> &pages)
{
    QList<SentLink> links;
    for (const QByteArray &page : pages) {
        if ((uchar(page[5]) & 0x02) || links.isEmpty())
            links.append(SentLink{});
        links.last().pages << page;
    }
    for (SentLink &link : links) {
        // The identification packet's sample rate (Vorbis: bytes 12 to 15 of the packet).
        const QByteArray &ident = link.pages.first();
        const qsizetype body = 27 + uchar(ident[26]);
        if (ident.size() < body + 16 || !ident.mid(body).startsWith("\x01vorbis"))
            continue;
        const QByteArray r = ident.mid(body + 12, 4);
        const int rate = uchar(r[0]) | uchar(r[1]) << 8 | uchar(r[2]) << 16 | uchar(r[3]) << 24;
        qint64 first = -1, last = 0;
        int headers = 0;
        for (const QByteArray &page : link.pages) {
            const qint64 g = granuleOf(page);
            if (g <= 0) {
                ++headers;
                continue;
            }
            if (first < 0) {
                const quint32 sequence = uchar(page[18]) | uchar(page[19]) << 8 | uchar(page[20]) << 16 | uchar(page[21]) << 24;
                first = sequence == quint32(headers) ? 0 : g;
            }
            last = g;
        }
        if (rate > 0 && first >= 0)
            link.seconds = double(last - first) / rate;
    }
    return links;
}

// The page's checksum (Ogg's CRC-32: polynomial 0x04c11db7, no reflection), over the page with the field zero.
void setOggChecksum(QByteArray &page)
{
    for (int i = 22; i < 26; ++i)
        page[i] = 0;
    quint32 crc = 0;
    for (const char c : std::as_const(page)) {
        crc ^= quint32(uchar(c)) << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? crc << 1 ^ 0x04c11db7u : crc << 1;
    }
    for (int i = 0; i < 4; ++i)
        page[22 + i] = char(crc >> (8 * i));
}

// A Vorbis link whose end trim reaches back past its last packet: its last page ends 2000 samples after
// the page before, though its packets hold more. The file itself is clean; a server that re-pages the
// link (Icecast does) puts a later position on the page before the last, so the station's own stream
// then shows "granulepos decreases" there. The file's checksums stay valid.
bool trimLinkEnd(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QList<QByteArray> pages = oggPagesOf(f.readAll());
    if (pages.size() < 5)
        return false;
    QByteArray &last = pages.last();
    const qint64 trimmed = granuleOf(pages[pages.size() - 2]) + 2000;
    for (int i = 0; i < 8; ++i)
        last[6 + i] = char(quint64(trimmed) >> (8 * i));
    setOggChecksum(last);
    QByteArray out;
    for (const QByteArray &page : std::as_const(pages))
        out += page;
    return f.seek(0) && f.write(out) == out.size() && f.resize(out.size());
}

// "granulepos decreases" and the like: what ogginfo warns about a file.
QStringList oggInfoWarnings(const QString &path)
{
    QProcess info;
    info.setProcessChannelMode(QProcess::MergedChannels);
    info.start(u"ogginfo"_qs, {path});
    if (!info.waitForFinished(20000))
        return {u"ogginfo did not finish"_qs};
    QStringList warnings;
    for (const QString &line : QString::fromUtf8(info.readAll()).split(u'\n'))
        if (line.startsWith(u"WARNING"_qs) || line.startsWith(u"ERROR"_qs))
            warnings << line.trimmed();
    return warnings;
}

} // namespace

Q_DECLARE_METATYPE(Link)

class TestStreamCaptureIcecast : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"ffprobe"_qs).isEmpty())
            QSKIP("ffprobe is not installed");
        QVERIFY2(icecast_.start(), qPrintable(icecast_.lastError()));
    }

    // Titles set through Icecast's admin call split the files at frame boundaries: each file decodes
    // whole, from its first byte to its last. On a Latin-1 mount Icecast sends characters outside
    // Latin-1 as numeric references, which the names and records show as written.
    void icyTracksFollowTitles_data()
    {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("contentType");
        QTest::addColumn<QStringList>("titles"); // the third is replaced within a second: a sliver
        QTest::addColumn<QString>("format");
        QTest::newRow("mp3") << u"/capture"_qs << u"MP3"_qs << u"audio/mpeg"_qs
                             << QStringList{u"Alpha"_qs, u"Beta"_qs, u"Blip"_qs, u"Gamma"_qs} << u"44100/1"_qs;
        QTest::newRow("aac") << u"/capture.aac"_qs << u"AAC"_qs << u"audio/aac"_qs
                             << QStringList{u"Alpha"_qs, u"Beta"_qs, u"Blip"_qs, u"Gamma"_qs} << u"44100/1"_qs;
        QTest::newRow("latin-1 mount")
            << IcecastFixture::Latin1Mount.toString() << u"MP3"_qs << u"audio/mpeg"_qs
            << QStringList{u"\u5742\u672c\u9f8d\u4e00 - Merry Christmas"_qs, u"Caf\u00e9 del Mar"_qs, u"Blip"_qs,
                           u"\u00c9t\u00e9 \u2014 \u0416"_qs}
            << u"44100/1"_qs;
    }
    void icyTracksFollowTitles()
    {
        QFETCH(QString, mount);
        QFETCH(QString, codec);
        QFETCH(QString, contentType);
        QFETCH(QStringList, titles);
        QFETCH(QString, format);
        const bool aac = codec == u"AAC";
        QVERIFY2(aac ? icecast_.startAacMount(mount) : icecast_.startMp3Mount(mount), qPrintable(icecast_.lastError()));
        Capture capture(codec);
        wavorly::test::await(capture.service->start(icecast_.mountUrl(mount)));
        QVERIFY(capture.reasons.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(capture.total > 0, kWaitMs);
        QTest::qWait(kTrackMs);
        for (int i = 0; i < titles.size(); ++i) {
            QVERIFY2(icecast_.setTitle(mount, titles[i]), qPrintable(icecast_.lastError()));
            QTRY_VERIFY_WITH_TIMEOUT(capture.opened.contains(titles[i]), kWaitMs);
            if (i != 2)
                QTest::qWait(kTrackMs);
        }
        wavorly::test::await(capture.service->stop());
        QCOMPARE(capture.opened, QStringList{u"stream"_qs} + titles);
        QStringList kept = QStringList{u"stream"_qs} + titles;
        kept.removeAt(3);
        QCOMPARE(capture.titles(), kept);
        QCOMPARE(capture.files(), capture.savedNames());
        qint64 sizes = 0;
        for (const Recording &r : capture.saved) {
            QVERIFY(r.filePath->endsWith(aac ? u".aac"_qs : u".mp3"_qs));
            QCOMPARE(probeErrors(*r.filePath), QString());
            QCOMPARE(decodeErrors(*r.filePath), QString());
            QCOMPARE(framesCoverFile(*r.filePath), QString());
            QCOMPARE(probeFormat(*r.filePath), format);
            QVERIFY2(probeDuration(*r.filePath) > 1.5, qPrintable(*r.filePath));
            QCOMPARE(QFileInfo(*r.filePath).size(), r.fileSize);
            QCOMPARE(r.streamContentType, contentType);
            sizes += r.fileSize;
        }
        // Only the sliver's bytes are missing from the files.
        QVERIFY(sizes <= capture.total);
        QVERIFY(sizes > capture.total - 64 * 1024);
        QVERIFY(capture.reasons.isEmpty());
        QVERIFY(icecast_.stopMount(mount));
    }

    // A real Ogg station changes track by starting a new chained link. Each link becomes a file of its
    // own, named from the link's comments, beginning with that link's own header pages and holding
    // nothing of the next link, so each decodes at its own sample rate and channels.
    void oggChainSplitsByLink_data()
    {
        QTest::addColumn<bool>("opus");
        QTest::addColumn<QList<Link>>("links");
        const QList<Link> vorbis{
            {u"alarm-clock-elapsed.oga"_qs, 1, 0, 0, {u"title=Alarm clock"_qs, u"artist=Freedesktop"_qs},
             u"Freedesktop - Alarm clock"_qs, u"48000/2"_qs},
            {u"phone-incoming-call.oga"_qs, 3, 22050, 1, {u"title=Phone call"_qs}, u"Phone call"_qs, u"22050/1"_qs},
            {u"trash-empty.oga"_qs, 3, 44100, 2, {u"TITLE=Trash"_qs, u"ARTIST=Freedesktop"_qs},
             u"Freedesktop - Trash"_qs, u"44100/2"_qs},
        };
        QTest::newRow("vorbis") << false << vorbis;
        const QList<Link> opus{
            {u"alarm-clock-elapsed.oga"_qs, 1, 48000, 2, {u"title=Alarm clock"_qs, u"artist=Freedesktop"_qs},
             u"Freedesktop - Alarm clock"_qs, u"48000/2"_qs},
            {u"phone-incoming-call.oga"_qs, 3, 48000, 1, {u"title=Phone call"_qs}, u"Phone call"_qs, u"48000/1"_qs},
            {u"trash-empty.oga"_qs, 3, 48000, 2, {u"title=Trash"_qs, u"artist=Freedesktop"_qs},
             u"Freedesktop - Trash"_qs, u"48000/2"_qs},
        };
        QTest::newRow("opus") << true << opus;
    }
    void oggChainSplitsByLink()
    {
        QFETCH(bool, opus);
        QFETCH(QList<Link>, links);
        if (!QFileInfo::exists(kSounds + links[0].sound))
            QSKIP("the freedesktop sound theme is not installed (Debian package sound-theme-freedesktop)");
        QTemporaryDir work;
        QString error;
        const QString chain = makeChain(work.path(), opus, links, &error);
        QVERIFY2(!chain.isEmpty(), qPrintable(error));
        const QString mount = opus ? u"/chain-opus.ogg"_qs : u"/chain-vorbis.ogg"_qs;
        QVERIFY2(icecast_.startOggFileMount(mount, chain), qPrintable(icecast_.lastError()));
        Capture capture(opus ? u"OPUS"_qs : u"OGG"_qs);
        wavorly::test::await(capture.service->start(icecast_.mountUrl(mount)));
        QVERIFY2(capture.reasons.isEmpty(), qPrintable(capture.reasons.join(u' ')));
        // The file plays in real time, then its source leaves.
        QTRY_COMPARE_WITH_TIMEOUT(capture.reasons, QStringList{u"The stream ended"_qs}, 40000);
        QCOMPARE(capture.files(), capture.savedNames());
        QStringList expected;
        for (const Link &link : links)
            expected << link.title;
        // The capture joins after the first link has begun; it may have missed it only on a slow machine.
        const QStringList titles = capture.titles();
        QVERIFY2(titles.size() >= 2 && expected.endsWith(titles.last()) &&
                     expected.mid(expected.size() - titles.size()) == titles,
                 qPrintable(titles.join(u", "_qs)));
        for (const Recording &r : capture.saved) {
            const Link &link = links[expected.indexOf(r.trackTitle)];
            QVERIFY(r.filePath->endsWith(u".ogg"_qs));
            QCOMPARE(oggLinks(*r.filePath), 1);
            QCOMPARE(probeErrors(*r.filePath), QString());
            QCOMPARE(decodeErrors(*r.filePath), QString());
            QCOMPARE(probeFormat(*r.filePath), link.format);
            QCOMPARE(QFileInfo(*r.filePath).size(), r.fileSize);
        }
    }

    // A chain of Debian's sound-theme files played by ices2, listened to through the loopback relay,
    // which keeps every byte the server sent. Every captured file is one link of that stream, page for
    // page and byte for byte, and every link with 2 s of audio or more is kept: when the server's
    // burst hands over seconds of audio at once, and when a relay announces each link's title a little
    // before the link begins (the title names the link; the link before keeps its end). oggfwd sends
    // the same chain as one file.
    void icesChainPagesAreTheStations_data()
    {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<bool>("titles");
        QTest::addColumn<bool>("oggfwd"); // the chain sent as one file by oggfwd rather than played by ices2
        QTest::newRow("burst on connect") << IcecastFixture::BurstMount.toString() << false << false;
        QTest::newRow("titles before links") << u"/ices-titles.ogg"_qs << true << false;
        QTest::newRow("titles before links, oggfwd") << u"/oggfwd-titles.ogg"_qs << true << true;
    }
    void icesChainPagesAreTheStations()
    {
        QFETCH(QString, mount);
        QFETCH(bool, titles);
        QFETCH(bool, oggfwd);
        if (QStandardPaths::findExecutable(u"ices2"_qs).isEmpty())
            QSKIP("ices2 is not installed (Debian package ices2)");
        if (!QFileInfo::exists(kSounds + u"alarm-clock-elapsed.oga"_qs))
            QSKIP("the freedesktop sound theme is not installed (Debian package sound-theme-freedesktop)");
        const QList<Link> links{
            {u"alarm-clock-elapsed.oga"_qs, 1, 0, 0, {u"title=Alarm clock"_qs}, u"Alarm clock"_qs, {}},
            {u"phone-outgoing-busy.oga"_qs, 1, 0, 0, {u"title=Busy"_qs}, u"Busy"_qs, {}},
            {u"service-login.oga"_qs, 1, 0, 0, {u"title=Login"_qs}, u"Login"_qs, {}},
            {u"phone-incoming-call.oga"_qs, 3, 22050, 1, {u"title=Phone call"_qs}, u"Phone call"_qs, {}},
            {u"audio-channel-front-center.oga"_qs, 3, 44100, 2, {u"title=Front centre"_qs}, u"Front centre"_qs, {}},
        };
        QTemporaryDir work;
        QString error;
        const QString chain = makeChain(work.path(), false, links, &error);
        QVERIFY2(!chain.isEmpty(), qPrintable(error));
        QStringList files;
        for (int i = 0; i < links.size(); ++i)
            files << u"%1/link%2.ogg"_qs.arg(work.path()).arg(i);
        // One link trims its end past its last packet; the chain is joined again with it.
        QVERIFY(trimLinkEnd(files[1]));
        {
            QFile out(chain);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            for (const QString &file : std::as_const(files))
                out.write(readAll(file));
        }
        QVERIFY2(oggfwd ? icecast_.startOggFileMount(mount, chain) : icecast_.startIcesPlaylistMount(mount, files),
                 qPrintable(icecast_.lastError()));
        const QStringList relayTitles{u"Relay two"_qs, u"Relay three"_qs, u"Relay four"_qs, u"Relay five"_qs};
        HostileStation relay;
        relay.relay(icecast_.mountUrl(mount), 4096, "application/ogg");
        if (titles)
            relay.titlesBeforeLinks(relayTitles);
        QVERIFY(relay.listen());
        // With the burst, the first three links (11 s) reach the capture at once.
        if (!titles)
            QTest::qWait(10500);
        Capture capture(u"OGG"_qs);
        wavorly::test::await(capture.service->start(relay.url()));
        QVERIFY2(capture.reasons.isEmpty(), qPrintable(capture.reasons.join(u' ')));
        QTRY_COMPARE_WITH_TIMEOUT(capture.reasons, QStringList{u"The stream ended"_qs}, 60000);
        QCOMPARE(capture.files(), capture.savedNames());

        const QList<QByteArray> sentPages = oggPagesOf(relay.relayed());
        QVERIFY2(!sentPages.isEmpty(), "the server's stream does not parse into pages");
        const QList<SentLink> sent = linksOf(sentPages);
        QStringList expectedTitles;
        QList<QByteArray> expectedFiles;
        for (int i = 0; i < sent.size(); ++i) {
            const int index = links.size() - sent.size() + i; // the capture joins within the first link
            QVERIFY(index >= 0);
            // Joined late, the first link may hold less than a track; every later one is whole.
            if (sent[i].seconds < 2.0) {
                QVERIFY2(i == 0, qPrintable(u"link %1 holds %2 s"_qs.arg(index).arg(sent[i].seconds)));
                continue;
            }
            expectedTitles << (titles && index > 0 ? relayTitles[index - 1] : links[index].title);
            QByteArray bytes;
            for (const QByteArray &page : sent[i].pages)
                bytes += page;
            expectedFiles << bytes;
        }
        QVERIFY2(sent.size() >= links.size() - 2, qPrintable(QString::number(sent.size())));
        qInfo().noquote() << "links sent (s):" << [&] {
            QStringList out;
            for (const SentLink &link : sent)
                out << QString::number(link.seconds, 'f', 2);
            return out.join(u' ');
        }();
        QCOMPARE(capture.titles(), expectedTitles);
        for (int i = 0; i < capture.saved.size(); ++i) {
            const QString path = *capture.saved[i].filePath;
            const QList<QByteArray> got = oggPagesOf(readAll(path));
            const QList<QByteArray> want = oggPagesOf(expectedFiles[i]);
            QCOMPARE(got.size(), want.size());
            for (int p = 0; p < got.size(); ++p)
                QVERIFY2(got[p] == want[p], qPrintable(u"%1: page %2 differs"_qs.arg(path).arg(p)));
            QCOMPARE(probeErrors(path), QString());
            QCOMPARE(decodeErrors(path), QString());
            QCOMPARE(QFileInfo(path).size(), capture.saved[i].fileSize);
        }
        // Whatever ogginfo says of a file, it says of the station's own link: the cut adds no warning.
        // The trimmed link's last page says "granulepos decreases" in both: Icecast re-pages Vorbis.
        if (!QStandardPaths::findExecutable(u"ogginfo"_qs).isEmpty()) {
            for (int i = 0; i < capture.saved.size(); ++i) {
                const QString linkPath = work.filePath(u"sent%1.ogg"_qs.arg(i));
                QFile f(linkPath);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(expectedFiles[i]);
                f.close();
                QStringList own = oggInfoWarnings(linkPath), ours = oggInfoWarnings(*capture.saved[i].filePath);
                own.replaceInStrings(linkPath, u"<file>"_qs);
                ours.replaceInStrings(*capture.saved[i].filePath, u"<file>"_qs);
                if (!own.isEmpty())
                    qInfo().noquote() << "ogginfo on the station's link" << i << ":" << own.join(u"; "_qs);
                QCOMPARE(ours, own);
            }
        }
    }

    void mp3SourceGoneEndsTheCapture()
    {
        QVERIFY2(icecast_.startMp3Mount(u"/gone"_qs), qPrintable(icecast_.lastError()));
        Capture capture(u"MP3"_qs);
        wavorly::test::await(capture.service->start(icecast_.mountUrl(u"/gone"_qs)));
        QTRY_VERIFY_WITH_TIMEOUT(capture.total > 0, kWaitMs);
        QTest::qWait(kTrackMs);
        QVERIFY(icecast_.stopMount(u"/gone"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(capture.reasons, QStringList{u"The stream ended"_qs}, kWaitMs);
        QCOMPARE(capture.titles(), QStringList{u"stream"_qs});
        QCOMPARE(probeErrors(*capture.saved[0].filePath), QString());
    }

    void oggSplitsIntoDecodableFiles_data()
    {
        QTest::addColumn<IcecastFixture::OggCodec>("codec");
        QTest::addColumn<QString>("codecName");
        QTest::newRow("vorbis") << IcecastFixture::OggCodec::Vorbis << u"OGG"_qs;
        QTest::newRow("opus") << IcecastFixture::OggCodec::Opus << u"OPUS"_qs;
    }
    void oggSplitsIntoDecodableFiles()
    {
        QFETCH(IcecastFixture::OggCodec, codec);
        QFETCH(QString, codecName);
        const QString mount = u"/capture-%1.ogg"_qs.arg(codecName.toLower());
        QVERIFY2(icecast_.startOggMount(mount, u"In-band"_qs, codec), qPrintable(icecast_.lastError()));
        HostileStation relay;
        relay.relay(icecast_.mountUrl(mount), 4096, "application/ogg");
        QVERIFY(relay.listen());
        Capture capture(codecName);
        wavorly::test::await(capture.service->start(relay.url()));
        QTRY_VERIFY_WITH_TIMEOUT(capture.total > 0, kWaitMs);
        QTest::qWait(kTrackMs);
        relay.setTitle(u"Second"_qs);
        QTRY_VERIFY_WITH_TIMEOUT(capture.opened.contains(u"Second"_qs), kWaitMs);
        QTest::qWait(kTrackMs);
        wavorly::test::await(capture.service->stop());
        // The first file is named from the link's comments, the second from the ICY title.
        QCOMPARE(capture.titles(), (QStringList{u"In-band"_qs, u"Second"_qs}));
        QCOMPARE(capture.files(), capture.savedNames());
        QFile first(*capture.saved[0].filePath);
        QVERIFY(first.open(QIODevice::ReadOnly));
        const QByteArray firstPage = first.read(64);
        QVERIFY(firstPage.startsWith("OggS"));
        QVERIFY(uchar(firstPage[5]) & 0x02); // beginning of stream
        qint64 sizes = 0;
        for (const Recording &r : capture.saved) {
            QVERIFY(r.filePath->endsWith(u".ogg"_qs));
            QCOMPARE(probeErrors(*r.filePath), QString());
            QCOMPARE(decodeErrors(*r.filePath), QString());
            QFile f(*r.filePath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.read(64), firstPage); // every file begins with the same header pages
            QCOMPARE(f.size(), r.fileSize);
            sizes += r.fileSize;
        }
        // The repeated header pages count in the files, not in the total.
        QVERIFY(sizes > capture.total);
        QVERIFY(icecast_.stopMount(mount));
    }

private:
    IcecastFixture icecast_;
};

QTEST_GUILESS_MAIN(TestStreamCaptureIcecast)
#include "tst_stream_capture_icecast.moc"
