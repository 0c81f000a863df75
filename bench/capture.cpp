// Stream capture's byte paths: 1 GiB of generated Ogg pages through the page splitter and 1 GiB of
// ICY-framed MP3-like bytes through the ICY byte loop, in 16 KiB chunks as a socket hands them over,
// each beside a memcpy of the same bytes in the same chunks in the same run. Prints MB/s and the share of
// memcpy. Run by hand: bench_capture [MiB]
#include "services/capture/IcyByteLoop.h"
#include "services/capture/OggPageSplitter.h"

#include <QByteArray>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

using namespace wavorly;

namespace {

constexpr qsizetype kChunk = 16 * 1024;
// The bytes are made once and pushed round again until the total is reached.
constexpr qsizetype kRound = 64 * 1024 * 1024;

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QByteArray noise(qsizetype n, std::mt19937 &random)
{
    QByteArray out(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = char(random());
    return out;
}

QByteArray oggPage(quint8 flags, qint64 granule, const QByteArray &payload)
{
    QByteArray page("OggS");
    page.append(char(0)).append(char(flags));
    for (int i = 0; i < 8; ++i)
        page.append(char(quint64(granule) >> (8 * i)));
    page.append(QByteArray(12, '\x11'));
    QByteArray lacing;
    qsizetype left = payload.size();
    for (;;) {
        const int v = int(qMin<qsizetype>(left, 255));
        lacing.append(char(v));
        left -= v;
        if (v < 255)
            break;
    }
    return page.append(char(lacing.size())).append(lacing).append(payload);
}

// Pages of 4 KiB of noise (Icecast's Vorbis pages at 128 kb/s are about that), after two header pages.
QByteArray oggStream(std::mt19937 &random)
{
    QByteArray out = oggPage(0x02, 0, noise(30, random)) + oggPage(0, 0, noise(3000, random));
    for (qint64 granule = 1024; out.size() < kRound; granule += 1024)
        out += oggPage(0, granule, noise(4000 + qsizetype(random() % 192), random));
    return out;
}

// MP3-like noise with a metadata block every 16000 bytes: mostly empty, a title every 64th.
QByteArray icyStream(std::mt19937 &random)
{
    QByteArray out;
    out.reserve(kRound + kRound / 100);
    for (int n = 0; out.size() < kRound; ++n) {
        out += noise(16000, random);
        if (n % 64 == 0) {
            QByteArray text = "StreamTitle='Artist " + QByteArray::number(n) + " - Song';";
            while (text.size() % 16)
                text.append('\0');
            out += char(text.size() / 16) + text;
        } else {
            out += '\0';
        }
    }
    return out;
}

template <typename Push> double run(const QByteArray &data, qsizetype total, Push push)
{
    const double start = cpuSeconds();
    for (qsizetype done = 0; done < total;) {
        for (qsizetype i = 0; i < data.size() && done < total; i += kChunk) {
            const qsizetype n = qMin(kChunk, data.size() - i);
            push(QByteArrayView(data).sliced(i, n));
            done += n;
        }
    }
    return cpuSeconds() - start;
}

void report(const char *what, qsizetype total, double seconds, double memcpySeconds, qint64 check)
{
    const double mb = double(total) / 1e6;
    std::printf("%-14s %8.0f MB/s   memcpy %8.0f MB/s   %5.1f %% of memcpy   (check %lld)\n", what, mb / seconds,
                mb / memcpySeconds, 100.0 * memcpySeconds / seconds, static_cast<long long>(check));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qsizetype total = (argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024) * 1024 * 1024;
    std::mt19937 random(42);
    std::vector<char> sink(static_cast<size_t>(kChunk));
    qint64 check = 0;
    const auto copy = [&](QByteArrayView chunk) {
        std::memcpy(sink.data(), chunk.data(), size_t(chunk.size()));
        check += uchar(sink[size_t(chunk.size() - 1)]);
    };

    const QByteArray ogg = oggStream(random);
    check = 0;
    const double oggCopy = run(ogg, total, copy);
    OggPageSplitter splitter;
    qint64 pages = 0;
    const double oggSplit = run(ogg, total, [&](QByteArrayView chunk) {
        const QList<OggPageSplitter::Page> out = splitter.add(chunk);
        pages += out.size();
    });
    report("ogg splitter", total, oggSplit, oggCopy, pages);

    const QByteArray icy = icyStream(random);
    check = 0;
    const double icyCopy = run(icy, total, copy);
    qint64 audio = 0, titles = 0;
    IcyByteLoop::Output output;
    output.audio = [&](QByteArrayView bytes) {
        audio += bytes.size();
        return true;
    };
    output.title = [&](const QString &) {
        ++titles;
        return true;
    };
    IcyByteLoop loop(16000, output);
    const double icyLoop = run(icy, total, [&](QByteArrayView chunk) { loop.feed(chunk); });
    report("icy byte loop", total, icyLoop, icyCopy, titles);
    std::printf("(%lld MiB each; audio bytes out %lld)\n", static_cast<long long>(total >> 20),
                static_cast<long long>(audio));
    return 0;
}
