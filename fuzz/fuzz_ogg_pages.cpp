// Feeds arbitrary bytes through the Ogg page splitter twice: whole, and in uneven pieces picked by the
// first bytes. Where the chunks break must change nothing: the same pages, kinds, header set, title and
// the audio each page is measured to hold.
#include "services/capture/OggPageSplitter.h"

#include <optional>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct Run
{
    QByteArray pages;
    qsizetype count = 0;
    QByteArray headers;
    bool complete = false;
    QList<int> kinds;
    std::optional<QString> title;
    QList<QByteArray> linkHeaders;
    QList<std::optional<QString>> linkTitles;
    QList<std::pair<qint64, int>> measures;
};

void take(Run &run, const QList<wavorly::OggPageSplitter::Page> &cut)
{
    for (const auto &[page, header, startsLink, completes, headers, title, samples, rate] : cut) {
        // Audio is counted forward only, at a rate some encoder makes.
        if (samples < 0 || (samples > 0 && rate <= 0) || (rate != 0 && (rate < 1000 || rate > 768000)))
            std::abort();
        run.measures.append({samples, rate});
        run.kinds.append(int(header) | int(startsLink) << 1 | int(completes) << 2);
        // A link's header set is made of pages already seen.
        if (headers.size() > run.pages.size() || (!completes && (!headers.isEmpty() || title)))
            std::abort();
        run.linkHeaders.append(headers);
        run.linkTitles.append(title);
        // Every page is whole: its pattern, and the length its header and lacing values give.
        if (page.size() < wavorly::OggPageSplitter::kHeaderBytes || !page.startsWith("OggS"))
            std::abort();
        const int segments = uchar(page[26]);
        qsizetype length = wavorly::OggPageSplitter::kHeaderBytes + segments;
        for (int i = 0; i < segments; ++i)
            length += uchar(page[wavorly::OggPageSplitter::kHeaderBytes + i]);
        if (page.size() != length)
            std::abort();
        run.pages += page;
        ++run.count;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte seeds the chunk sizes, the rest is the stream.
    const uint8_t seed = data[0];
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    Run whole;
    {
        wavorly::OggPageSplitter splitter;
        take(whole, splitter.add(stream));
        whole.headers = splitter.headerBytes();
        whole.complete = splitter.headersComplete();
        whole.title = splitter.linkTitle();
    }
    Run pieces;
    {
        wavorly::OggPageSplitter splitter;
        uint32_t state = seed * 2654435761u + 1;
        for (qsizetype i = 0; i < stream.size();) {
            state = state * 1664525u + 1013904223u;
            // Mostly small pieces, now and then a large one.
            const qsizetype n = (state >> 28) == 0 ? qsizetype(1 + (state >> 8) % 70000) : qsizetype(1 + (state >> 16) % 40);
            const qsizetype len = qMin(n, stream.size() - i);
            take(pieces, splitter.add(stream.sliced(i, len)));
            i += len;
        }
        pieces.headers = splitter.headerBytes();
        pieces.complete = splitter.headersComplete();
        pieces.title = splitter.linkTitle();
    }
    if (whole.pages != pieces.pages || whole.count != pieces.count || whole.headers != pieces.headers ||
        whole.complete != pieces.complete || whole.kinds != pieces.kinds || whole.title != pieces.title ||
        whole.linkHeaders != pieces.linkHeaders || whole.linkTitles != pieces.linkTitles ||
        whole.measures != pieces.measures)
        std::abort();
    // A link's start is one of its header pages.
    for (const int kind : whole.kinds)
        if ((kind & 3) == 2 || (kind & 5) == 5)
            std::abort();
    // Header pages are pages seen, and only reported once the set is complete.
    if (whole.headers.size() > whole.pages.size() || (!whole.complete && !whole.headers.isEmpty()))
        std::abort();
    return 0;
}
