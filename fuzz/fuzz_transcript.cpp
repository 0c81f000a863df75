// Feeds arbitrary bytes to the transcript reader under each kind of type, and a few references made of
// them to the transcript choice. The first byte picks the type; its high bit reads the rest as raw
// UTF-16, lone surrogates included, instead of UTF-8.
#include "services/TranscriptParser.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace wavorly;

namespace {

// White space as the reader trims it: ECMAScript's, which has the byte-order mark and not U+0085.
bool isSpace(QChar c)
{
    return (c.isSpace() && c != QChar(0x85)) || c == QChar(0xFEFF);
}

bool isTrimmed(const QString &text)
{
    return !text.isEmpty() && !isSpace(text.front()) && !isSpace(text.back());
}

bool inBounds(const std::optional<std::chrono::milliseconds> &time)
{
    return !time || (time->count() >= 0 && *time <= kMaxTranscriptTime);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const QString types[] = {QStringLiteral("application/json"), QStringLiteral("text/vtt"),
                                    QStringLiteral("application/x-subrip"), QStringLiteral("text/html"),
                                    QStringLiteral("text/plain"), QString()};
    const QString &type = types[(data[0] & 0x7f) % 6];
    const char *rest = reinterpret_cast<const char *>(data + 1);
    QString text;
    if (data[0] & 0x80) {
        text.resize(qsizetype(size - 1) / 2);
        if (!text.isEmpty())
            std::memcpy(text.data(), rest, size_t(text.size()) * sizeof(QChar));
    } else {
        text = QString::fromUtf8(rest, qsizetype(size - 1));
    }

    const QList<TranscriptCue> cues = parseTranscript(text, type);
    for (const TranscriptCue &cue : cues) {
        if (!isTrimmed(cue.text) || !inBounds(cue.start) || !inBounds(cue.end)) __builtin_trap();
    }
    if (!(parseTranscript(text, type) == cues)) __builtin_trap();

    // References whose types are the lines of the text; the choice is one of them.
    QList<TranscriptRef> refs;
    for (const QString &line : text.left(256).split(u'\n').mid(0, 4))
        refs.append(TranscriptRef{QStringLiteral("https://example.test/%1").arg(refs.size()), line, {}});
    const std::optional<TranscriptRef> picked = pickTranscript(refs);
    if (picked.has_value() != !refs.isEmpty() || (picked && !refs.contains(*picked))) __builtin_trap();
    return 0;
}
