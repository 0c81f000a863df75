// Places: the route form, the key's rules and the place tree's records.
#include "models/PlaceNode.h"
#include "models/PlaceRef.h"

#include <QJsonDocument>
#include <QtTest>

using namespace wavorly;

using OptText = std::optional<QString>;
// Lets QTest store the optional in a data column and QFETCH read it back. It has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(OptText)

namespace {
// Stands for a part that was not given, which is different from the "-" used in the rows for "no
// region" or "no city".
const OptText none;
// Returns the optional type itself because QTest checks that a value streamed into a row has
// exactly the type of its column; a bare QString would not fit.
OptText t(const char16_t *s) { return QString::fromUtf16(s); }
// Text that is not valid JSON silently becomes an empty object here, so a sample must be well
// formed to test what its row or check is about.
QJsonObject object(const QByteArray &json) { return QJsonDocument::fromJson(json).object(); }
} // namespace

class TestPlaces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Country and region come back in upper case and the city keeps its case. Rejected rows leave
    // the remaining columns empty, since the test returns before it reads them.
    void fromRoute_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<OptText>("region");
        QTest::addColumn<OptText>("city");

        QTest::newRow("country, lower case") << u"/browse/us"_qs << true << u"US"_qs << none << none;
        QTest::newRow("country") << u"/browse/de"_qs << true << u"DE"_qs << none << none;
        QTest::newRow("region upper-cased") << u"/browse/DE/de-by"_qs << true << u"DE"_qs << t(u"DE-BY") << none;
        QTest::newRow("no region") << u"/browse/DE/-"_qs << true << u"DE"_qs << t(u"-") << none;
        QTest::newRow("city unchanged") << u"/browse/DE/DE-BY/munich"_qs << true << u"DE"_qs << t(u"DE-BY") << t(u"munich");
        QTest::newRow("city without region") << u"/browse/US/-/paris"_qs << true << u"US"_qs << t(u"-") << t(u"paris");
        QTest::newRow("city decoded") << u"/browse/us/us-ca/Los%20Angeles"_qs << true << u"US"_qs << t(u"US-CA")
                                      << t(u"Los Angeles");
        // The route must be split at slashes before its segments are decoded. Decoding first would
        // turn "a%2Fb" into two segments, and the route would be refused as too long.
        QTest::newRow("encoded slash stays in the city") << u"/browse/US/US-NY/a%2Fb"_qs << true << u"US"_qs
                                                         << t(u"US-NY") << t(u"a/b");
        QTest::newRow("region with digits") << u"/browse/JP/jp-13"_qs << true << u"JP"_qs << t(u"JP-13") << none;
        QTest::newRow("region of three letters") << u"/browse/FR/FR-IDF"_qs << true << u"FR"_qs << t(u"FR-IDF") << none;

        QTest::newRow("region without country part") << u"/browse/US/CA"_qs << false << QString() << none << none;
        QTest::newRow("region name") << u"/browse/DE/BAVARIA"_qs << false << QString() << none << none;
        // After the country part a region code may have three characters, as in FR-IDF above, but
        // not four.
        QTest::newRow("region code too long") << u"/browse/DE/DE-BAYE"_qs << false << QString() << none << none;
        QTest::newRow("three-letter country") << u"/browse/USA"_qs << false << QString() << none << none;
        QTest::newRow("browse alone") << u"/browse"_qs << false << QString() << none << none;
        QTest::newRow("nothing") << QString() << false << QString() << none << none;
        QTest::newRow("extra segment") << u"/browse/DE/DE-BY/x/y"_qs << false << QString() << none << none;
        QTest::newRow("trailing slash") << u"/browse/DE/"_qs << false << QString() << none << none;
        QTest::newRow("empty middle segment") << u"/browse//DE"_qs << false << QString() << none << none;
        QTest::newRow("other first segment") << u"/radio/DE"_qs << false << QString() << none << none;
        // In a regular expression, $ also matches just before a final newline, so a check written
        // that way would let "US\n" pass as a country. The raw and the percent-encoded form are
        // both tried.
        QTest::newRow("code and newline") << u"/browse/US\n"_qs << false << QString() << none << none;
        QTest::newRow("encoded newline") << u"/browse/US%0A"_qs << false << QString() << none << none;
        QTest::newRow("region and newline") << u"/browse/US/US-CA%0A"_qs << false << QString() << none << none;
        QTest::newRow("digits as country") << u"/browse/12"_qs << false << QString() << none << none;
    }
    // Accepted routes are also sent through route() and parsed again. For the city "a/b" this
    // works only if route() encodes the slash, as a plain one would add a segment.
    void fromRoute()
    {
        QFETCH(QString, route);
        QFETCH(bool, accepted);
        QFETCH(QString, cc);
        QFETCH(OptText, region);
        QFETCH(OptText, city);
        const std::optional<PlaceRef> place = PlaceRef::fromRoute(route);
        QCOMPARE(place.has_value(), accepted);
        if (!accepted)
            return;
        QCOMPARE(*place, PlaceRef(cc, region, city));
        // The route form of a place leads back to it.
        QCOMPARE(PlaceRef::fromRoute(place->route()), place);
    }

    // A place is a region only with a real region code and no city. Countries and regions can be
    // drilled into; "-" or a city ends the path.
    void rules_data()
    {
        QTest::addColumn<QString>("cc");
        QTest::addColumn<OptText>("region");
        QTest::addColumn<OptText>("city");
        QTest::addColumn<bool>("isRegion");
        QTest::addColumn<bool>("canDrill");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");

        QTest::newRow("country") << u"DE"_qs << none << none << false << true << u"PlaceRef(DE, null, null)"_qs
                                 << u"cc=DE"_qs;
        QTest::newRow("region") << u"DE"_qs << t(u"DE-BY") << none << true << true << u"PlaceRef(DE, DE-BY, null)"_qs
                                << u"cc=DE&region=DE-BY"_qs;
        // The "-" is a value of its own: it is sent in the query, whereas a part that was not
        // given is left out and prints as null.
        QTest::newRow("no region") << u"DE"_qs << t(u"-") << none << false << false << u"PlaceRef(DE, -, null)"_qs
                                   << u"cc=DE&region=-"_qs;
        QTest::newRow("city") << u"DE"_qs << t(u"DE-BY") << t(u"munich") << false << false
                              << u"PlaceRef(DE, DE-BY, munich)"_qs << u"cc=DE&region=DE-BY&city=munich"_qs;
        QTest::newRow("no city") << u"DE"_qs << t(u"DE-BY") << t(u"-") << false << false << u"PlaceRef(DE, DE-BY, -)"_qs
                                 << u"cc=DE&region=DE-BY&city=-"_qs;
    }
    void rules()
    {
        QFETCH(QString, cc);
        QFETCH(OptText, region);
        QFETCH(OptText, city);
        QFETCH(bool, isRegion);
        QFETCH(bool, canDrill);
        QFETCH(QString, text);
        QFETCH(QString, query);
        const PlaceRef place(cc, region, city);
        QCOMPARE(place.isRegion(), isRegion);
        QCOMPARE(place.canDrill(), canDrill);
        QCOMPARE(place.toString(), text);
        QStringList pairs;
        // The pairs are joined as they come and without encoding, so the order country, region,
        // city is part of what is checked.
        for (const auto &[k, v] : place.queryParams())
            pairs << k + u'=' + v;
        QCOMPARE(pairs.join(u'&'), query);
    }

    // child() takes a region and a city. A region that is not given is taken over from the parent,
    // so by.child(std::nullopt, "-") stays in DE-BY.
    void children()
    {
        const PlaceRef de(u"DE"_qs);
        const PlaceRef by(u"DE"_qs, u"DE-BY"_qs);
        QCOMPARE(by.child(std::nullopt, u"-"_qs), PlaceRef(u"DE"_qs, u"DE-BY"_qs, u"-"_qs));
        QCOMPARE(de.child(u"-"_qs), PlaceRef(u"DE"_qs, u"-"_qs));
        // A city is never inherited.
        QCOMPARE(PlaceRef(u"DE"_qs, u"DE-BY"_qs, u"munich"_qs).child(), by);
    }

    void equalKeysHashAlike()
    {
        QHash<PlaceRef, int> h;
        h.insert(PlaceRef(u"DE"_qs, u"DE-BY"_qs), 1);
        // The lookup key is built from separate strings, so it is found only if hash and equality
        // go by content. A miss would return 0, not 1.
        QCOMPARE(h.value(PlaceRef(QStringLiteral("DE"), QString(u"DE-BY"_qs))), 1);
        // No region is not the region "" and not "-".
        QVERIFY(PlaceRef(u"DE"_qs) != PlaceRef(u"DE"_qs, QString()));
        QVERIFY(PlaceRef(u"DE"_qs) != PlaceRef(u"DE"_qs, u"-"_qs));
        // The stored key has a region, so the bare country must not find it.
        QVERIFY(!h.contains(PlaceRef(u"DE"_qs)));
    }

    // Counts may come as numbers or as numeric strings: "12", 4 and "9" are all read. Absent
    // fields fall back to zero or empty, and a null country code or an empty child object is no
    // error.
    void nodes()
    {
        const PlaceNode bare = PlaceNode::fromJson(object("{\"name\":\"Deutschland\",\"stationcount\":\"12\"}"));
        QCOMPARE(bare.name, u"Deutschland"_qs);
        QCOMPARE(bare.stationCount, 12);
        QVERIFY(bare.children.isEmpty());
        QCOMPARE(bare.other, 0);

        const PlaceNode node = PlaceNode::fromJson(object(
            "{\"name\":\"Bayern\",\"code\":\"DE-BY\",\"countrycode\":null,\"other\":\"3\",\"children\":["
            "{\"code\":\"DE-BY-X\",\"name\":\"Sub\",\"type\":\"State\",\"stationcount\":4},"
            "{\"city\":\"münchen\",\"name\":\"München\",\"stationcount\":\"9\"},{}]}"));
        QCOMPARE(node.other, 3);
        QCOMPARE(node.children.size(), 3);
        // The first child carries a code and the type "State" and counts as a region; the second
        // has a city instead and does not.
        QVERIFY(node.children[0].isRegion());
        QCOMPARE(node.children[0].typeText(), u"State"_qs);
        QVERIFY(!node.children[1].isRegion());
        QCOMPARE(node.children[1].city, std::optional<QString>(u"münchen"_qs));
        QCOMPARE(node.children[1].stationCount, 9);
        QCOMPARE(node.children[2].name, QString());

        // Well-formed JSON with a wrong type in a field must throw, not fall back to a default.
        // The last sample has its fault inside a child, so the exception must also pass out
        // through the parent.
        for (const char *bad : {"{\"name\":3}", "{\"children\":{}}", "{\"children\":[1]}", "{\"code\":[]}",
                                "{\"children\":[{\"city\":5}]}"}) {
            bool threw = false;
            try {
                (void)PlaceNode::fromJson(object(bad));
            } catch (const std::exception &) {
                threw = true;
            }
            // The sample serves as the failure message, which shows which one was accepted.
            QVERIFY2(threw, bad);
        }
    }
};

// Needs no GUI application, as the tests work on values alone.
QTEST_GUILESS_MAIN(TestPlaces)
#include "tst_places.moc"
