#pragma once
// Ogg pages made in code for tests: the page layout without a valid checksum, which the splitter never
// reads.

#include <QByteArray>

namespace wavorly::test {

inline QByteArray oggPage(quint8 flags, qint64 granule, const QByteArray &payload, quint32 sequence = 0)
{
    QByteArray page("OggS");
    page.append(char(0)).append(char(flags));
    for (int i = 0; i < 8; ++i)
        page.append(char(quint64(granule) >> (8 * i)));
    for (int i = 0; i < 4; ++i)
        page.append(char(0x11 * (i + 1))); // serial
    for (int i = 0; i < 4; ++i)
        page.append(char(sequence >> (8 * i)));
    page.append(QByteArray(4, '\0')); // checksum
    QByteArray lacing;
    qsizetype left = payload.size();
    do {
        const int v = int(qMin<qsizetype>(left, 255));
        lacing.append(char(v));
        left -= v;
        if (v < 255)
            break;
    } while (true);
    page.append(char(lacing.size())).append(lacing).append(payload);
    return page;
}

constexpr quint8 kOggContinued = 0x01;
constexpr quint8 kOggBos = 0x02;

} // namespace wavorly::test
