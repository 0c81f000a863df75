// Feeds arbitrary bytes to the transcript reader under each kind of type, and a few references made of
// them to the transcript choice. The first byte picks the type; its high bit reads the rest as raw
// UTF-16, lone surrogates included, instead of UTF-8; else its bit 0x40 reads the rest as the app does,
// through the decoding of served bytes, under one of four content types (bits 0x18).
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

// What no cue's words or speaker keep: NUL and the other control characters but tab and line breaks.
bool hasControls(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != 0x0B && u != 0x0C) || u == 0x7F
            || (u >= 0x80 && u < 0xA0))
            return true;
    }
    return false;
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
    static const QByteArray contentTypes[] = {QByteArray(), QByteArrayLiteral("text/vtt; charset=utf-8"),
                                              QByteArrayLiteral("text/plain; charset=ISO-8859-1"),
                                              QByteArrayLiteral("text/vtt; charset=utf-16")};
    QString text;
    if (data[0] & 0x80) {
        text.resize(qsizetype(size - 1) / 2);
        if (!text.isEmpty())
            std::memcpy(text.data(), rest, size_t(text.size()) * sizeof(QChar));
    } else if (data[0] & 0x40) {
        text = decodeTranscript(QByteArray(rest, qsizetype(size - 1)), contentTypes[(data[0] >> 3) & 3]);
    } else {
        text = QString::fromUtf8(rest, qsizetype(size - 1));
    }

    const QList<TranscriptCue> cues = parseTranscript(text, type);
    for (const TranscriptCue &cue : cues) {
        if (!isTrimmed(cue.text) || hasControls(cue.text) || !inBounds(cue.start) || !inBounds(cue.end))
            __builtin_trap();
        if (cue.speaker && (!isTrimmed(*cue.speaker) || hasControls(*cue.speaker))) __builtin_trap();
    }
    if (!(parseTranscript(text, type) == cues)) __builtin_trap();
    // Paragraphs are the cues merged: never more of them, the same first start.
    const QList<TranscriptCue> unmerged = readTranscriptCues(text, type);
    if (unmerged.size() < cues.size() || (!cues.isEmpty() && unmerged.first().start != cues.first().start))
        __builtin_trap();

    // References whose types are the lines of the text; the choice is one of them.
    QList<TranscriptRef> refs;
    for (const QString &line : text.left(256).split(u'\n').mid(0, 4))
        refs.append(TranscriptRef{QStringLiteral("https://example.test/%1").arg(refs.size()), line, {}});
    const std::optional<TranscriptRef> picked = pickTranscript(refs);
    if (picked.has_value() != !refs.isEmpty() || (picked && !refs.contains(*picked))) __builtin_trap();
    return 0;
}
