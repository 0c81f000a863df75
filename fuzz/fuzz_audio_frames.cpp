// Feeds arbitrary bytes through the MP3/ADTS frame cutter twice: whole, and in uneven pieces. Where the
// chunks break must change nothing: the same bytes out, in the same mode, and never more than went in.
#include "services/capture/AudioFrameCutter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Run
{
    QByteArray out;
    int mode = 0;
    qint64 dropped = 0;
    qint64 samples = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t seed = data[0];
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    Run whole;
    {
        wavorly::AudioFrameCutter cutter;
        whole.out = cutter.add(stream);
        whole.out += cutter.finish();
        whole.mode = int(cutter.mode());
        whole.dropped = cutter.dropped();
        whole.samples = cutter.samples();
    }
    Run pieces;
    {
        wavorly::AudioFrameCutter cutter;
        uint32_t state = seed * 2654435761u + 1;
        for (qsizetype i = 0; i < stream.size();) {
            state = state * 1664525u + 1013904223u;
            const qsizetype len = qMin(qsizetype(1 + (state >> 20) % 3000), stream.size() - i);
            pieces.out += cutter.add(stream.sliced(i, len));
            i += len;
        }
        pieces.out += cutter.finish();
        pieces.mode = int(cutter.mode());
        pieces.dropped = cutter.dropped();
        pieces.samples = cutter.samples();
    }
    if (whole.out.size() + whole.dropped != stream.size() || pieces.out.size() + pieces.dropped != stream.size())
        std::abort();
    if (whole.mode != pieces.mode || whole.out != pieces.out || whole.dropped != pieces.dropped ||
        whole.samples != pieces.samples)
        std::abort();
    return 0;
}
