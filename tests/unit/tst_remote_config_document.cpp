// The lenient reading of the configuration document and its cache form, as tables.
#include "core/Json.h"
#include "models/NavConfig.h"
#include "models/RemoteConfig.h"
#include "models/ThemeOverride.h"
#include "models/VersionGate.h"

#include <QtTest>

using namespace wavorly;
using namespace Qt::StringLiterals;

namespace {

RemoteConfig read(const QByteArray &json, std::optional<QDateTime> at = QDateTime::fromMSecsSinceEpoch(0))
{
    const auto config = RemoteConfig::fromJson(json::parseObject(json), at);
    if (!config)
        qFatal("document rejected: %s", json.constData());
    return *config;
}

QJsonValue value(const QByteArray &json) { return json::parseValue(json); }

} // namespace

class TestRemoteConfigDocument : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void schemaVersion_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("2 rejects") << "{\"schemaVersion\":2}"_ba << false;
        QTest::newRow("99 rejects") << "{\"schemaVersion\":99}"_ba << false;
        QTest::newRow("1") << "{\"schemaVersion\":1}"_ba << true;
        QTest::newRow("missing") << "{}"_ba << true;
        QTest::newRow("real 2.0") << "{\"schemaVersion\":2.0}"_ba << true;
        QTest::newRow("string 2") << "{\"schemaVersion\":\"2\"}"_ba << true;
        QTest::newRow("0") << "{\"schemaVersion\":0}"_ba << true;
        QTest::newRow("negative") << "{\"schemaVersion\":-3}"_ba << true;
    }
    void schemaVersion()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, accepted);
        QCOMPARE(RemoteConfig::fromJson(json::parseObject(document)).has_value(), accepted);
    }

    void flags_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("kept");
        QTest::newRow("string false keeps nothing") << R"({"flags":{"alarms":"false"}})"_ba << u"alarms"_s << true << 0;
        QTest::newRow("boolean false") << R"({"flags":{"alarms":false}})"_ba << u"alarms"_s << false << 1;
        QTest::newRow("boolean true") << R"({"flags":{"sonosCast":true}})"_ba << u"sonosCast"_s << true << 1;
        QTest::newRow("unknown name dropped") << R"({"flags":{"teleport":false,"uploads":false}})"_ba
                                              << u"teleport"_s << true << 1;
        QTest::newRow("flags missing") << "{}"_ba << u"podcasts"_s << true << 0;
        QTest::newRow("flags an array") << R"({"flags":[false]})"_ba << u"podcasts"_s << true << 0;
        QTest::newRow("number 0 is no boolean") << R"({"flags":{"podcasts":0}})"_ba << u"podcasts"_s << true << 0;
    }
    void flags()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, name);
        QFETCH(bool, expected);
        QFETCH(int, kept);
        const RemoteConfig config = read(document);
        QCOMPARE(config.flag(name), expected);
        QCOMPARE(config.flags.size(), kept);
    }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << u"https://example.org/privacy"_s << true;
        QTest::newRow("http") << u"http://example.org"_s << true;
        QTest::newRow("capital scheme") << u"HTTPS://example.org/x"_s << true;
        QTest::newRow("mailto") << u"mailto:help@example.org"_s << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("mailto @ only in query") << u"mailto:help?cc=a@b.org"_s << false;
        QTest::newRow("mailto without @") << u"mailto:help"_s << false;
        QTest::newRow("https empty host") << u"https:///privacy"_s << false;
        QTest::newRow("ftp") << u"ftp://example.org/file"_s << false;
        QTest::newRow("scheme-relative") << u"//example.org/privacy"_s << false;
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << false;
        QTest::newRow("file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("no scheme") << u"example.org"_s << false;
        QTest::newRow("does not parse") << u"https://exa mple.org"_s << false;
    }
    void links()
    {
        QFETCH(QString, link);
        QFETCH(bool, allowed);
        QCOMPARE(Links::isAllowed(link), allowed);
        const QByteArray doc = json::Object()
                                   .add(u"links"_s, json::Object().add(u"support"_s, link))
                                   .toJson();
        QCOMPARE(read(doc).link(u"support"_s), allowed ? link : QString());
    }

    void textsAndLinksFallBack()
    {
        const RemoteConfig config = read(
            "{\"copy\":{\"about.notice\":\"\",\"about.tagline\":7,\"other\":\"x\"},\"links\":{\"privacy\":\"\",\"terms\":\"https://t.example/terms\",\"blog\":\"https://b.example\"}}");
        QCOMPARE(config.text(u"about.notice"_s), QString()); // the server's empty text is kept
        QVERIFY(config.copy.contains(u"about.notice"_s));
        QCOMPARE(config.text(u"about.tagline"_s), u"An audio player with a focus on internet radio."_s);
        QCOMPARE(config.text(u"other"_s), QString());
        QCOMPARE(config.link(u"privacy"_s), *Links::builtInDefault(u"privacy"_s));
        QCOMPARE(config.link(u"terms"_s), u"https://t.example/terms"_s);
        QCOMPARE(config.link(u"blog"_s), QString());
        QCOMPARE(config.links.keys(), QStringList{u"terms"_s});
    }

    void ttl_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("59") << "59"_ba << qint64(900);
        QTest::newRow("60") << "60"_ba << qint64(60);
        QTest::newRow("90.9") << "90.9"_ba << qint64(90);
        QTest::newRow("string 120") << "\"120\""_ba << qint64(900);
        QTest::newRow("negative") << "-100"_ba << qint64(900);
        QTest::newRow("huge is bounded") << "1e300"_ba << qint64(RemoteConfig::longestTtl.count());
    }
    void ttl()
    {
        QFETCH(QByteArray, member);
        QFETCH(qint64, seconds);
        QCOMPARE(qint64(read("{\"ttlSeconds\":" + member + "}").ttl.count()), seconds);
    }

    void staleness()
    {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
        const RemoteConfig config = read(R"({"ttlSeconds":120})", at);
        QVERIFY(!config.isStale(at));
        QVERIFY(!config.isStale(at.addMSecs(119'999)));
        QVERIFY(config.isStale(at.addSecs(120)));
        QVERIFY(RemoteConfig().isStale(at)); // the built-in default has no fetch time
    }

    void versionGate_data()
    {
        QTest::addColumn<QByteArray>("minimum");
        QTest::addColumn<bool>("kept");
        QTest::newRow("four parts") << "\"1.2.3.4\""_ba << true;
        QTest::newRow("one part") << "\"3\""_ba << true;
        QTest::newRow("five parts") << "\"1.2.3.4.5\""_ba << false;
        QTest::newRow("leading v") << "\"v1.2\""_ba << false;
        QTest::newRow("leading blank") << "\" 1.2\""_ba << false;
        QTest::newRow("suffix") << "\"1.2-beta\""_ba << false;
        QTest::newRow("number") << "12"_ba << false;
    }
    void versionGate()
    {
        QFETCH(QByteArray, minimum);
        QFETCH(bool, kept);
        const VersionGate gate = VersionGate::fromJson(value(
            R"({"minimum":)" + minimum + R"(,"message":"Update","storeUrl":{"windows":"not even a url","linux":4}})"));
        QCOMPARE(gate.minimum.has_value(), kept);
        QCOMPARE(gate.message, std::optional<QString>(u"Update"_s));
        QCOMPARE(gate.storeUrlFor(u"windows"_s), std::optional<QString>(u"not even a url"_s));
        // Stored as sent, but never handed to an opener: it fails the link rule.
        QCOMPARE(gate.openableStoreUrlFor(u"windows"_s), std::nullopt);
        QVERIFY(gate.storeUrlFor(u"linux"_s).has_value()); // the built-in downloads page
        QVERIFY(gate.openableStoreUrlFor(u"linux"_s).has_value());
        QCOMPARE(gate.storeUrlFor(u"beos"_s), std::nullopt);
        QCOMPARE(VersionGate::fromJson(value("[1]")), VersionGate());
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("1.2 = 1.2.0") << u"1.2"_s << u"1.2.0"_s << 0;
        QTest::newRow("1.10 > 1.9") << u"1.10"_s << u"1.9"_s << 1;
        QTest::newRow("2 < 10") << u"2"_s << u"10"_s << -1;
        QTest::newRow("unparsable part is 0") << u"1.x"_s << u"1.0"_s << 0;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(wavorly::compareVersions(a, b), expected);
        QCOMPARE(wavorly::compareVersions(b, a), -expected);
    }

    void updateSeverity_data()
    {
        QTest::addColumn<QString>("app");
        QTest::addColumn<UpdateSeverity>("expected");
        QTest::newRow("below minimum") << u"1.4.9"_s << UpdateSeverity::Required;
        QTest::newRow("at minimum, below recommended") << u"1.5"_s << UpdateSeverity::Recommended;
        QTest::newRow("at recommended") << u"1.6.0"_s << UpdateSeverity::None;
        QTest::newRow("suffix") << u"1.0.0-beta"_s << UpdateSeverity::None;
    }
    void updateSeverity()
    {
        QFETCH(QString, app);
        QFETCH(UpdateSeverity, expected);
        const VersionGate gate = VersionGate::fromJson(value(R"({"minimum":"1.5","recommended":"1.6"})"));
        QCOMPARE(wavorly::updateSeverity(gate, app), expected);
    }

    void nav_data()
    {
        QTest::addColumn<QByteArray>("nav");
        QTest::addColumn<QStringList>("homeTabs");
        QTest::addColumn<QStringList>("drawer");
        QTest::addColumn<QStringList>("sections"); // ids
        const QStringList tabs = NavConfig::defaultHomeTabs(), drawer = NavConfig::defaultDrawer();
        const QStringList sections{u"topVoted"_s, u"countries"_s, u"tags"_s};
        QTest::newRow("missing") << "{}"_ba << tabs << drawer << sections;
        QTest::newRow("null") << R"({"nav":null})"_ba << tabs << drawer << sections;
        QTest::newRow("array") << R"({"nav":[]})"_ba << tabs << drawer << sections;
        QTest::newRow("duplicates and a number")
            << R"({"nav":{"homeTabs":["recordings","browse","recordings",3]}})"_ba
            << QStringList{u"recordings"_s, u"browse"_s} << drawer << sections;
        QTest::newRow("only unknown tabs") << R"({"nav":{"homeTabs":["radio","news"]}})"_ba << tabs << drawer << sections;
        QTest::newRow("empty tabs") << R"({"nav":{"homeTabs":[]}})"_ba << tabs << drawer << sections;
        QTest::newRow("capital S dropped") << R"({"nav":{"drawer":["Settings","about"]}})"_ba << tabs
                                           << QStringList{u"about"_s} << sections;
        QTest::newRow("tag without source is dropped")
            << R"({"nav":{"browseSections":[{"kind":"tag"},{"kind":"tag","source":"   "}]}})"_ba << tabs << drawer
            << sections;
        QTest::newRow("first of the same id wins")
            << R"({"nav":{"browseSections":[{"kind":"tag","source":"jazz","title":"A"},{"kind":"tag","source":"jazz","title":"B"},{"kind":"country","source":"jazz"}]}})"_ba
            << tabs << drawer << QStringList{u"tag:jazz"_s, u"country:jazz"_s};
        QTest::newRow("topVoted with a source is another section")
            << R"({"nav":{"browseSections":[{"kind":"topVoted","source":"x"},{"kind":"topVoted"},{"kind":"Tags"}]}})"_ba
            << tabs << drawer << QStringList{u"topVoted:x"_s, u"topVoted"_s};
    }
    void nav()
    {
        QFETCH(QByteArray, nav);
        QFETCH(QStringList, homeTabs);
        QFETCH(QStringList, drawer);
        QFETCH(QStringList, sections);
        const NavConfig config = read(nav).nav;
        QCOMPARE(config.homeTabs, homeTabs);
        QCOMPARE(config.drawer, drawer);
        QStringList ids;
        for (const BrowseSection &s : config.browseSections)
            ids.append(s.id());
        QCOMPARE(ids, sections);
    }

    void browseSectionLabels()
    {
        const NavConfig nav = NavConfig::fromJson(value(
            R"({"browseSections":[{"kind":"country","source":" FR "},{"kind":"tag","source":"jazz","title":"  Late jazz  "},{"kind":"countries"}]})"));
        QCOMPARE(nav.browseSections.at(0).label(), u"FR"_s);
        QCOMPARE(nav.browseSections.at(1).label(), u"Late jazz"_s);
        QCOMPARE(nav.browseSections.at(2).label(), u"Countries"_s);
    }

    void navCacheForm()
    {
        QVERIFY(NavConfig().isDefault());
        QVERIFY(!read("{}").toJson().toQJsonObject().contains(u"nav"_s));
        const RemoteConfig reordered = read(R"({"nav":{"drawer":["about","settings","podcasts","radio"]}})");
        QCOMPARE(QString::fromUtf8(reordered.nav.toJson().toJson()),
                 uR"({"drawer":["about","settings","podcasts","radio"]})"_s);
    }

    void themeTokens_data()
    {
        QTest::addColumn<QByteArray>("tokens");
        QTest::addColumn<QString>("cached"); // the tokens' cache form, "" when nothing is kept
        QTest::newRow("6-digit colour") << "{\"accent\":\"#ffd54f\"}"_ba << u"{\"accent\":\"#FFFFD54F\"}"_s;
        QTest::newRow("8-digit colour") << "{\"error\":\"#80ff0000\"}"_ba << u"{\"error\":\"#80FF0000\"}"_s;
        QTest::newRow("3 digits") << "{\"accent\":\"#fff\"}"_ba << QString();
        QTest::newRow("7 digits") << "{\"accent\":\"#fffffff\"}"_ba << QString();
        QTest::newRow("no hash") << R"({"accent":"ffd54f"})"_ba << QString();
        QTest::newRow("blanks") << "{\"accent\":\" #ffd54f\"}"_ba << QString();
        QTest::newRow("borderWidth 8") << R"({"borderWidth":8})"_ba << uR"({"borderWidth":8})"_s;
        QTest::newRow("borderWidth 8.5") << R"({"borderWidth":8.5})"_ba << QString();
        QTest::newRow("borderWidth -1") << R"({"borderWidth":-1})"_ba << QString();
        QTest::newRow("borderWidth string") << R"({"borderWidth":"2"})"_ba << QString();
        QTest::newRow("radiusLarge 60") << R"({"radiusLarge":60})"_ba << uR"({"radiusLarge":60})"_s;
        QTest::newRow("radiusLarge 61") << R"({"radiusLarge":61})"_ba << QString();
        QTest::newRow("unknown token") << "{\"glow\":\"#ffffff\"}"_ba << QString();
    }
    void themeTokens()
    {
        QFETCH(QByteArray, tokens);
        QFETCH(QString, cached);
        const ThemeOverride theme = ThemeOverride::fromJson(value(R"({"tokens":)" + tokens + "}"));
        const QJsonObject form = theme.toJson().toQJsonObject();
        QCOMPARE(form.contains(u"tokens"_s), !cached.isEmpty());
        if (!cached.isEmpty())
            QCOMPARE(QString::fromUtf8(json::Value(form.value(u"tokens"_s)).toJson()), cached);
    }

    void themeValues()
    {
        const ThemeOverride theme = ThemeOverride::fromJson(
            value("{\"tokens\":{\"accent\":\"#ffd54f\",\"borderWidth\":8},\"light\":{\"ink\":\"#112233\",\"background\":\"#ffffff\"}}"));
        QCOMPARE(theme.color(u"accent"_s), std::optional<Argb>(0xFFFFD54F));
        QCOMPARE(theme.size(u"borderWidth"_s), std::optional<double>(8.0));
        QCOMPARE(theme.light.keys(), QStringList{u"ink"_s});
        QVERIFY(theme.dark.isEmpty());
        QCOMPARE(colorToHex(0x00000000), u"#00000000"_s);
    }

    void fontOverride_data()
    {
        QTest::addColumn<QByteArray>("font");
        QTest::addColumn<QString>("cached"); // cache form
        const QByteArray digest = QByteArray(64, 'a');
        const QByteArray upper = QByteArray(64, 'A');
        QTest::newRow("full") << "{\"family\":\"Brand Sans\",\"url\":\"https://f.example/b.ttf\",\"sha256\":\"" + upper + "\"}"
                              << u"{\"family\":\"Brand Sans\",\"url\":\"https://f.example/b.ttf\",\"sha256\":\""_s +
                                     QString::fromLatin1(digest) + u"\"}"_s;
        QTest::newRow("http url keeps only the family")
            << "{\"family\":\"Brand\",\"url\":\"http://f.example/b.ttf\",\"sha256\":\"" + digest + "\"}"
            << uR"({"family":"Brand"})"_s;
        QTest::newRow("invalid family keeps nothing")
            << "{\"family\":\"Brand.Sans\",\"url\":\"https://f.example/b.ttf\",\"sha256\":\"" + digest + "\"}"
            << QString();
        QTest::newRow("63 digits") << "{\"family\":\"B\",\"url\":\"https://f.example/b\",\"sha256\":\"" + digest.left(63) + "\"}"
                                   << uR"({"family":"B"})"_s;
        QTest::newRow("65 digits") << "{\"family\":\"B\",\"url\":\"https://f.example/b\",\"sha256\":\"" + digest + "a\"}"
                                   << uR"({"family":"B"})"_s;
        QTest::newRow("family of 64") << "{\"family\":\"" + QByteArray(64, 'F') + "\"}"
                                      << u"{\"family\":\""_s + QString(64, u'F') + u"\"}"_s;
        QTest::newRow("family of 65") << "{\"family\":\"" + QByteArray(65, 'F') + "\"}" << QString();
        QTest::newRow("leading blank") << R"({"family":" Brand"})"_ba << QString();
        QTest::newRow("weights") << R"({"weights":{"body":500,"title":550,"label":50,"heading":500}})"_ba
                                 << uR"({"weights":{"body":500}})"_s;
        QTest::newRow("weights wrong types") << R"({"weights":{"body":500.0,"title":"500","label":1000}})"_ba
                                             << QString();
        QTest::newRow("title family only") << R"({"titleFamily":"Display One"})"_ba
                                           << uR"({"titleFamily":"Display One"})"_s;
    }
    void fontOverride()
    {
        QFETCH(QByteArray, font);
        QFETCH(QString, cached);
        const FontOverride read = FontOverride::fromJson(value(font));
        QCOMPARE(read.isEmpty(), cached.isEmpty());
        if (!cached.isEmpty())
            QCOMPARE(QString::fromUtf8(read.toJson().toJson()), cached);
        // Reading the cache form gives back an equal override.
        QCOMPARE(FontOverride::fromJson(value(read.toJson().toJson())), read);
    }

    void cacheFormRoundTrip()
    {
        const QByteArray document =
            "{"
            "\"schemaVersion\": 1, \"unknown\": {\"x\": 1},"
            "\"flags\": {\"podcasts\": false, \"alarms\": true, \"nope\": false},"
            "\"copy\": {\"about.notice\": \"Maintenance tonight\"},"
            "\"links\": {\"support\": \"mailto:help@example.org\", \"terms\": \"ftp://x\"},"
            "\"ttlSeconds\": 300.7,"
            "\"version\": {\"minimum\": \"1.2\", \"message\": \"Please update\", \"storeUrl\": {\"windows\": \"https://s.example\"}},"
            "\"theme\": {\"tokens\": {\"accent\": \"#00aaff\", \"radius\": 10}, \"dark\": {\"paper\": \"#101010\"},"
            "\"font\": {\"family\": \"Brand\", \"weights\": {\"title\": 900}}},"
            "\"nav\": {\"homeTabs\": [\"myStations\", \"browse\"],"
            "\"browseSections\": [{\"kind\": \"tag\", \"source\": \"jazz\", \"title\": \"Jazz\"}]}"
            "}";
        const RemoteConfig config = read(document);
        const QByteArray cache = config.toJson().toJson();
        QCOMPARE(QString::fromUtf8(cache),
                 uR"({"schemaVersion":1,"flags":{"podcasts":false,"alarms":true},"copy":{"about.notice":"Maintenance tonight"},)"
                 u"\"theme\":{\"tokens\":{\"accent\":\"#FF00AAFF\",\"radius\":10},\"dark\":{\"paper\":\"#FF101010\"},\"font\":{\"family\":\"Brand\",\"weights\":{\"title\":900}}},"
                 uR"("nav":{"homeTabs":["myStations","browse"],"browseSections":[{"kind":"tag","title":"Jazz","source":"jazz"}]},)"
                 uR"("links":{"support":"mailto:help@example.org"},"ttlSeconds":300,)"
                 u"\"version\":{\"minimum\":\"1.2\",\"message\":\"Please update\",\"storeUrl\":{\"windows\":\"https://s.example\"}}}"_s);
        // The cache form reads back to the same configuration, and writes the same bytes again.
        QCOMPARE(read(cache).toJson().toJson(), cache);
        // The default configuration writes the members that are always there.
        QCOMPARE(QString::fromUtf8(RemoteConfig().toJson().toJson()),
                 uR"({"schemaVersion":1,"flags":{},"ttlSeconds":900,"version":{}})"_s);
    }

    void wrongTypesEverywhere()
    {
        // Every member of the wrong type: the defaults apply and nothing fails.
        const RemoteConfig config = read(
            R"({"flags":"all","copy":[],"links":1,"ttlSeconds":null,"version":"9","theme":[1],"nav":"x"})");
        QVERIFY(config.flags.isEmpty());
        QVERIFY(config.copy.isEmpty());
        QVERIFY(config.links.isEmpty());
        QCOMPARE(config.ttl, RemoteConfig::defaultTtl);
        QCOMPARE(config.version, VersionGate());
        QVERIFY(config.theme.isEmpty());
        QVERIFY(config.nav.isDefault());
    }

    void describesCacheFormsOnOneLine()
    {
        const ThemeOverride theme = ThemeOverride::fromJson(
            value("{\"tokens\":{\"accent\":\"#ffd54f\",\"borderWidth\":3.5,\"radius\":8},\"font\":{\"family\":\"Brand\"}}"));
        QCOMPARE(describeJson(theme.toJson()), u"{tokens: {accent: #FFFFD54F, borderWidth: 3.5, radius: 8}, font: {family: Brand}}"_s);
    }
};

QTEST_APPLESS_MAIN(TestRemoteConfigDocument)
#include "tst_remote_config_document.moc"
