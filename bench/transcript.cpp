// Reading a three-hour transcript: a WebVTT file and a SubRip file of about 10 000 cues each (voice tags,
// name prefixes, one or two lines of ordinary length), made in memory. Prints each file's size and the
// median time of one parse over several runs. Run by hand: bench_transcript [runs]
#include "services/TranscriptParser.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

using namespace wavorly;

namespace {

constexpr int kCues = 10'000;
constexpr int kSeconds = 3 * 3600;

// This thread's processor time: steadier than the clock on a machine that others share.
double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

QString stamp(qint64 ms, QChar fraction)
{
    return QStringLiteral("%1:%2:%3%4%5")
        .arg(ms / 3'600'000, 2, 10, QChar(u'0'))
        .arg(ms / 60'000 % 60, 2, 10, QChar(u'0'))
        .arg(ms / 1000 % 60, 2, 10, QChar(u'0'))
        .arg(fraction)
        .arg(ms % 1000, 3, 10, QChar(u'0'));
}

// One or two lines of 30 to 42 characters of words.
QString words(std::mt19937 &random)
{
    static const QStringList vocabulary = QStringLiteral(
        "the of and to a in that it is was for on you he with as I his they be at one have this from or had "
        "by not word but what some we can out other were all there when up use your how said an each she "
        "which do their time if will way about many then them write would like so these her long make thing "
        "see him two has look more day could go come did number sound no most people my over know water than")
                                              .split(u' ');
    QString text;
    const int lines = random() % 3 == 0 ? 2 : 1;
    for (int line = 0; line < lines; ++line) {
        if (line > 0)
            text += u'\n';
        const qsizetype from = text.size();
        const int length = 30 + int(random() % 13);
        while (text.size() - from < length)
            text += vocabulary[qsizetype(random() % vocabulary.size())] + u' ';
        text.chop(1);
    }
    return text;
}

QString webVtt()
{
    std::mt19937 random(7);
    static const QStringList speakers{QStringLiteral("Host"), QStringLiteral("Guest"), QStringLiteral("Dr. Ann Lee")};
    QString text = QStringLiteral("WEBVTT\nKind: captions\nLanguage: en\n\nNOTE generated\n\n");
    for (int i = 0; i < kCues; ++i) {
        const qint64 start = qint64(i) * kSeconds * 1000 / kCues;
        const qint64 end = start + kSeconds * 1000 / kCues - 40;
        text += QStringLiteral("%1 --> %2 align:start position:10%\n<v%3 %4>%5</v>\n\n")
                    .arg(stamp(start, u'.'), stamp(end, u'.'), i % 7 == 0 ? QStringLiteral(".loud") : QString(),
                         speakers[(i / 5) % speakers.size()], words(random));
    }
    return text;
}

QString subRip()
{
    std::mt19937 random(11);
    static const QStringList speakers{QStringLiteral("HOST"), QStringLiteral("GUEST")};
    QString text;
    for (int i = 0; i < kCues; ++i) {
        const qint64 start = qint64(i) * kSeconds * 1000 / kCues;
        const qint64 end = start + kSeconds * 1000 / kCues - 40;
        text += QStringLiteral("%1\n%2 --> %3\n%4%5\n\n")
                    .arg(QString::number(i + 1), stamp(start, u','), stamp(end, u','),
                         i % 4 == 0 ? speakers[(i / 4) % 2] + QStringLiteral(": ") : QString(), words(random));
    }
    return text;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void measure(const char *name, const QString &text, const QString &type, int runs)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    qsizetype paragraphs = 0;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuMs();
        paragraphs = parseTranscript(text, type).size();
        cpu.push_back(cpuMs() - cpuStart);
        wall.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("%-7s %5.0f KiB, %d cues -> %lld paragraphs: median %6.2f ms per parse (%6.2f ms processor), %d runs\n",
                name, double(text.toUtf8().size()) / 1024, kCues, qint64(paragraphs), median(wall), median(cpu), runs);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 15;
    measure("WebVTT", webVtt(), QStringLiteral("text/vtt"), runs);
    measure("SubRip", subRip(), QStringLiteral("application/x-subrip"), runs);
    return 0;
}
