#include "sonos/SonosException.h"

namespace wavorly::sonos {

QString Error::text() const { return kind() + QStringLiteral(": ") + message(); }

QString leadingBytes(const QString &text, qsizetype maxBytes, bool marked)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.size() <= maxBytes)
        return text;
    qsizetype cut = maxBytes;
    while (cut > 0 && (uchar(bytes[cut]) & 0xC0) == 0x80)
        --cut; // back to the first byte of the character that would be split
    QString out = QString::fromUtf8(bytes.left(cut));
    if (marked)
        out += QStringLiteral("… (%1 bytes)").arg(bytes.size());
    return out;
}

} // namespace wavorly::sonos
