// Feeds arbitrary bytes through the ICY byte loop twice: whole, and in uneven pieces. Where the chunks
// break must change nothing: the same audio in the same 8192-byte blocks, the same titles.
#include "services/capture/IcyByteLoop.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Run
{
    QByteArray audio;
    QList<qsizetype> blocks;
    QStringList titles;
};

wavorly::IcyByteLoop::Output outputTo(Run &run)
{
    wavorly::IcyByteLoop::Output output;
    output.audio = [&run](QByteArrayView audio) {
        run.audio += audio.toByteArray();
        run.blocks.append(audio.size());
        return true;
    };
    output.title = [&run](const QString &title) {
        if (title.isEmpty())
            std::abort();
        run.titles.append(title);
        return true;
    };
    return output;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    // The first two bytes pick the metadata interval (small ones more often), the rest is the body.
    const qint64 metaint = data[0] & 1 ? 1 + data[1] % 32 : 1 + ((data[0] << 8) | data[1]);
    const QByteArrayView body(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    Run whole;
    {
        wavorly::IcyByteLoop loop(metaint, outputTo(whole));
        loop.feed(body);
        loop.flush();
    }
    Run pieces;
    {
        wavorly::IcyByteLoop loop(metaint, outputTo(pieces));
        uint32_t state = uint32_t(size) * 2654435761u + data[0];
        for (qsizetype i = 0; i < body.size();) {
            state = state * 1664525u + 1013904223u;
            const qsizetype len = qMin(qsizetype(1 + (state >> 20) % 300), body.size() - i);
            loop.feed(body.sliced(i, len));
            i += len;
        }
        loop.flush();
    }
    if (whole.audio != pieces.audio || whole.blocks != pieces.blocks || whole.titles != pieces.titles)
        std::abort();
    if (whole.audio.size() > body.size())
        std::abort();
    for (qsizetype i = 0; i + 1 < whole.blocks.size(); ++i)
        if (whole.blocks[i] != wavorly::IcyByteLoop::kFlushBytes)
            std::abort();
    return 0;
}
