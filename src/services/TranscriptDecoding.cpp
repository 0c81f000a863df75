// A transcript's bytes as text.
#include "services/TranscriptParser.h"

#include "services/TranscriptText.h"

#include <QStringDecoder>

namespace wavorly {

namespace transcript {

namespace {

// The first charset field wins, in lower case and without its quotes: text/vtt; charset="UTF-8"
// gives utf-8. Without such a field the result is empty, which the caller treats as undeclared.
QByteArray charsetOf(const QByteArray &contentType)
{
    for (const QByteArray &part : contentType.split(';')) {
        const QByteArray field = part.trimmed();
        if (!field.toLower().startsWith("charset="))
            continue;
        QByteArray value = field.mid(8).trimmed();
        // The size test keeps a lone quote mark from counting as both the opening and the closing
        // one.
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value.trimmed().toLower();
    }
    return {};
}

QString windows1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    // One byte becomes one UTF-16 unit, so the length is known beforehand and the loop fills the
    // whole uninitialized string. The uchar cast keeps bytes from 0x80 up from turning negative.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        out[i] = QChar(fromWindows1252(uchar(bytes[i])));
    return out;
}

// Strict UTF-8, else windows-1252: a transcript saved in a Windows editor and served as UTF-8.
QString utf8OrWindows1252(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString out = utf8.decode(bytes);
    return utf8.hasError() ? windows1252(bytes) : out;
}

QString decoded(QByteArrayView bytes, QStringDecoder::Encoding encoding)
{
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless); // malformed units become U+FFFD
    return decoder.decode(bytes);
}

} // namespace

} // namespace transcript

QString decodeTranscript(const QByteArray &bytes, const QByteArray &contentType)
{
    using namespace transcript;
    const QByteArrayView view(bytes);
    // The size is passed because some marks contain zero bytes, where a C string would end.
    auto marked = [&](const char *mark, qsizetype size) { return view.startsWith(QByteArrayView(mark, size)); };
    // The mark wins over the declared charset, as browsers read it; UTF-32LE's begins like UTF-16LE's.
    if (marked("\xFF\xFE\x00\x00", 4))
        return decoded(view.sliced(4), QStringDecoder::Utf32LE);
    if (marked("\x00\x00\xFE\xFF", 4))
        return decoded(view.sliced(4), QStringDecoder::Utf32BE);
    // Even marked text falls back to windows-1252 when its bytes are not valid UTF-8.
    if (marked("\xEF\xBB\xBF", 3))
        return utf8OrWindows1252(view.sliced(3));
    if (marked("\xFF\xFE", 2))
        return decoded(view.sliced(2), QStringDecoder::Utf16LE);
    if (marked("\xFE\xFF", 2))
        return decoded(view.sliced(2), QStringDecoder::Utf16BE);

    const QByteArray charset = charsetOf(contentType);
    // Plain utf-16 without a mark is read as little-endian.
    if (charset == "utf-16le" || charset == "utf-16")
        return decoded(view, QStringDecoder::Utf16LE);
    if (charset == "utf-16be")
        return decoded(view, QStringDecoder::Utf16BE);
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "us-ascii" || charset == "ascii"
        || charset == "windows-1252" || charset == "cp1252")
        return windows1252(view);
    if (!charset.isEmpty() && charset != "utf-8" && charset != "utf8") {
        QStringDecoder other(charset.constData(), QStringDecoder::Flag::Stateless);
        // An unknown name, or bytes that do not fit the named charset, falls through to the UTF-8
        // attempt below.
        if (other.isValid()) {
            QString out = other.decode(view);
            if (!other.hasError())
                return out;
        }
    }
    return utf8OrWindows1252(view);
}

} // namespace wavorly
