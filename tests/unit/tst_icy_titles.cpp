// Song titles from ICY metadata: block framing, the StreamTitle pattern, cleaning and decoding.
#include "audio/IcyTitles.h"

#include <QtTest>

using namespace wavorly;

namespace {
// Builds a metadata block as it appears on the wire: one length byte counting units of 16 bytes,
// then the text padded with zeros to that length. "StreamTitle='One';" has 18 characters, so it is
// padded to 32 and preceded by the byte 2, 33 bytes in all. The count must fit in one byte, so a
// text may fill at most 255 units.
QByteArray block(const QByteArray &text)
{
    QByteArray padded = text;
    while (padded.size() % 16)
        padded.append('\0');
    return char(padded.size() / 16) + padded;
}
} // namespace

// Each group checks one step on the way from stream bytes to a song title: whether a title is
// worth showing, how a raw one is cleaned, how a block's bytes are decoded, and how blocks are cut
// out of the audio. The first three take their cases from the _data method of the same name. The
// last feeds a parser piece by piece, because it keeps its place in the stream between calls.
class TestIcyTitles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void usable_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("usable");
        QTest::newRow("song") << u"Artist - Song"_qs << true;
        QTest::newRow("N/A") << u"N/A"_qs << false;
        QTest::newRow("untitled") << u"untitled"_qs << false;
        QTest::newRow("NULL") << u"NULL"_qs << false;
        QTest::newRow("lone hyphen") << u"-"_qs << false;
        QTest::newRow("em dash between spaces") << u" \u2014 "_qs << false;
        QTest::newRow("underscores") << u"___"_qs << false;
        QTest::newRow("ad break") << u"AWBreak 12"_qs << false;
        // Placeholder words count only when they are the whole title.
        QTest::newRow("placeholder word with more text") << u"untitled - Song"_qs << true;
        QTest::newRow("blank") << u"   "_qs << false;
    }
    void usable()
    {
        QFETCH(QString, title);
        QFETCH(bool, usable);
        QCOMPARE(isUsableIcyTitle(title), usable);
    }

    void cleaning_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("clean"); // empty: none
        QTest::newRow("trimmed") << u"  Artist - Song \n"_qs << u"Artist - Song"_qs;
        // The quoted text value takes the place of the whole attribute list, after the artist
        // prefix.
        QTest::newRow("music spot") << u"Band - text=\"Tune\" song_spot=\"M\" length=\"3\""_qs << u"Band - Tune"_qs;
        QTest::newRow("music spot, lower case") << u"Band - text=\"Tune\" song_spot=\"m\""_qs << u"Band - Tune"_qs;
        QTest::newRow("advert spot") << u"Band - text=\"Tune\" song_spot=\"T\""_qs << QString();
        QTest::newRow("no spot attribute") << u"Band - text=\"Tune\""_qs << u"Band - Tune"_qs;
        // With nothing before the hyphen, the separator goes too, so the title doesn't start with
        // " - ".
        QTest::newRow("no artist") << u" - text=\"Tune\""_qs << u"Tune"_qs;
        QTest::newRow("empty text") << u"Band - text=\"\""_qs << QString();
        QTest::newRow("placeholder") << u"Unknown"_qs << QString();
        // What Icecast sends on a Latin-1 mount for characters outside Latin-1.
        QTest::newRow("decimal references") << u"&#22338;&#26412; - Caf\u00e9"_qs << u"\u5742\u672c - Caf\u00e9"_qs;
        QTest::newRow("hex references") << u"&#x1F600; &#X41;"_qs << u"\U0001F600 A"_qs;
        // 78 is "N", so this becomes "N/A": references must be resolved before the placeholder
        // check.
        QTest::newRow("reference to a placeholder") << u"&#78;/A"_qs << QString();
        QTest::newRow("not references") << u"&#; &#x; &#12a; &amp; AT&T &#65"_qs << u"&#; &#x; &#12a; &amp; AT&T &#65"_qs;
        // Zero, a surrogate, 0x110000 (one past the last code point) and a number too big for 32
        // bits all stay as written.
        QTest::newRow("no code point") << u"&#0; &#xD800; &#1114112; &#99999999999;"_qs
                                       << u"&#0; &#xD800; &#1114112; &#99999999999;"_qs;
        QTest::newRow("control character stays a reference") << u"A&#10;B"_qs << u"A&#10;B"_qs;
    }
    void cleaning()
    {
        QFETCH(QString, raw);
        QFETCH(QString, clean);
        // A missing title becomes an empty string here, which is what the rows with an empty
        // second column expect.
        QCOMPARE(cleanIcyTitle(raw).value_or(QString()), clean);
    }

    void blocks_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");
        // The explicit size 44 keeps the three padding zeros; without it the literal would end at
        // the first one.
        QTest::newRow("title and url, zero padded") << QByteArray("StreamTitle='Artist - Song';StreamUrl='';\0\0\0", 44)
                                                    << u"Artist - Song"_qs;
        QTest::newRow("empty title") << QByteArray("StreamTitle='';") << QString();
        QTest::newRow("cut at the first quote and semicolon") << QByteArray("StreamTitle='Rock';n Roll';")
                                                              << u"Rock"_qs;
        QTest::newRow("UTF-8") << QByteArray("StreamTitle='Caf\xC3\xA9 Tacvba - D\xC3\xA9j\xC3\xA0 Vu';")
                               << u"Café Tacvba - Déjà Vu"_qs;
        // 0xE9 followed by a space is not valid UTF-8, so the bytes have to be read as a
        // single-byte encoding.
        QTest::newRow("Latin-1 bytes") << QByteArray("StreamTitle='Caf\xE9 Tacvba';") << u"Café Tacvba"_qs;
        // In Latin-1 the bytes 0x93, 0x94 and 0x96 are control characters; only Windows-1252 makes
        // them quotes and a dash.
        QTest::newRow("Windows-1252 quotes and dash") << QByteArray("StreamTitle='\x93Hey\x94 \x96 Bj\xF6rk';")
                                                      << u"\u201CHey\u201D \u2013 Björk"_qs;
        QTest::newRow("only zero bytes") << QByteArray(16, '\0') << QString();
        QTest::newRow("no title") << QByteArray("StreamUrl='x';") << QString();
    }
    void blocks()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QCOMPARE(parseIcyTitleBlock(bytes).value_or(QString()), title);
    }

    void framing()
    {
        // metaint 16: audio, an empty block, audio, a title, audio, the same title again, another title.
        IcyMetadataParser parser(16);
        QByteArray stream;
        stream += QByteArray(16, 'a') + '\0';
        stream += QByteArray(16, 'b') + block("StreamTitle='One';");
        stream += QByteArray(16, 'c') + block("StreamTitle='One';");
        stream += QByteArray(16, 'd') + block("StreamTitle='Two';");
        // Fed in awkward pieces, one byte at a time near the blocks.
        QStringList titles;
        for (qsizetype i = 0; i < stream.size();) {
            // Since i % 7 runs through 0, 1, 3, the pieces are 1, 2 and 4 bytes long in turn, so
            // each 32-byte block is spread over many calls.
            const qsizetype n = (i % 7) + 1;
            titles += parser.feed(stream.mid(i, n));
            i += n;
        }
        QCOMPARE(titles, (QStringList{u"One"_qs, u"Two"_qs}));

        // A zero length byte leaves the next metaint bytes as audio, even when they look like a block.
        IcyMetadataParser zero(16000);
        // The second run is one byte short of the interval, so no further length byte is due. Were
        // a 0x02 taken for one, it would announce 32 bytes of metadata.
        QByteArray noBlock = QByteArray(16000, 'x') + '\0' + QByteArray(15999, '\x02') ;
        QCOMPARE(zero.feed(noBlock), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestIcyTitles)
#include "tst_icy_titles.moc"
