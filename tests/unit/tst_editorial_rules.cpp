// The editorial lists' rules: the override summary, the texts of each list's rows and of the search
// results, stamps in local time (the test runs in New York), rows that cannot be shown, and the screen
// state (list, query, chips, caption, help) with the list it watches, against the stand-in.
#include "core/HttpClient.h"
#include "core/Json.h"
#include "providers/admin/AdminProviders.h"
#include "providers/admin/EditorialListsModel.h"
#include "providers/admin/EditorialRows.h"
#include "services/AdminApi.h"

#include "StandinAdmin.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QSignalSpy>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {
QJsonObject obj(const char *text) { return json::parseObject(text); }
} // namespace

class TestEditorialRules : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandinServer> server;
    std::shared_ptr<AdminApi> api;
    std::unique_ptr<AdminProviders> providers;

    std::unique_ptr<EditorialListsModel> openScreen()
    {
        return std::make_unique<EditorialListsModel>(providers.get());
    }
    static bool loaded(const EditorialListsModel &m)
    {
        return m.controller() && !m.controller()->isLoading();
    }
    static QStringList uuids(const EditorialListsModel &m)
    {
        QStringList out;
        for (const QJsonObject &o : m.controller()->itemsAs<QJsonObject>())
            out.append(o.value(u"stationuuid").toString());
        return out;
    }
    static QJsonObject rowOf(const EditorialListsModel &m, const QString &uuid)
    {
        for (const QJsonObject &o : m.controller()->itemsAs<QJsonObject>())
            if (o.value(u"stationuuid").toString() == uuid)
                return o;
        return {};
    }
    int gets(const QByteArray &path) const
    {
        int n = 0;
        for (const RecordedRequest &r : server->requestsTo(path))
            n += r.method == "GET" ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    // The stamps are the same digits in any locale: a 24-hour locale of another order proves it.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void init()
    {
        // A fresh stand-in each time: promotions change its lists.
        server = std::make_unique<StandinServer>();
        QVERIFY(server->start());
        installAdminRoutes(*server);
        api = std::make_shared<AdminApi>(server->baseUrl(), std::make_shared<PlatformHttpClient>());
        api->setBearerToken(u"admin-token"_qs);
        providers = std::make_unique<AdminProviders>([this] { return api; });
    }
    void cleanup()
    {
        providers.reset();
        QTest::qWait(20);
        api.reset();
        server.reset();
    }

    void overrideSummary_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("summary");
        QTest::newRow("notes only") << obj("{\"stationuuid\":\"a\",\"notes\":\"checked\",\"hidden\":false,"
                                           "\"geo_lat\":null,\"merged_into\":null,\"tags_add\":[],\"name\":\"\"}")
                                    << u"notes only"_qs;
        QTest::newRow("tags added and removed")
            << obj("{\"tags_add\":[\"jazz\",\"soul\"],\"tags_remove\":[\"talk\"]}") << u"+2 tags, \u22121 tags"_qs;
        QTest::newRow("every field word, in order")
            << obj("{\"description\":\"d\",\"language\":\"l\",\"iso_3166_2\":\"i\",\"city\":\"c\",\"state\":\"s\","
                   "\"countrycode\":\"cc\",\"country\":\"co\",\"homepage\":\"h\",\"favicon\":\"f\","
                   "\"url_resolved\":\"ur\",\"url\":\"u\",\"name\":\"n\",\"notes\":\"x\"}")
            << u"name, url, url_resolved, favicon, homepage, country, countrycode, state, city, iso_3166_2, "
               u"language, description"_qs;
        QTest::newRow("a number is a field too") << obj("{\"state\":0}") << u"state"_qs;
        QTest::newRow("geo by its latitude") << obj("{\"geo_lat\":40.0}") << u"geo"_qs;
        QTest::newRow("geo at zero") << obj("{\"geo_lat\":0}") << u"geo"_qs;
        QTest::newRow("longitude alone is no geo") << obj("{\"geo_long\":-73.9}") << u"notes only"_qs;
        QTest::newRow("hidden") << obj("{\"hidden\":true}") << u"hidden"_qs;
        QTest::newRow("hidden only when true") << obj("{\"hidden\":\"true\"}") << u"notes only"_qs;
        QTest::newRow("merged") << obj("{\"merged_into\":\"dup3-0\"}") << u"merged"_qs;
        QTest::newRow("all kinds together")
            << obj("{\"merged_into\":\"x\",\"hidden\":true,\"tags_remove\":[\"a\"],\"tags_add\":[\"b\"],"
                   "\"geo_lat\":1.5,\"city\":\"New York\",\"url\":\"http://s.example/\"}")
            << u"url, city, geo, +1 tags, \u22121 tags, hidden, merged"_qs;
    }
    void overrideSummary()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, summary);
        QCOMPARE(wavorly::overrideSummary(row), std::optional<QString>(summary));
    }

    void rowsOfEachList_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("details"); // the summary for overrides
        QTest::addColumn<QString>("extra");   // trailing, notes or canonical, by list

        QTest::newRow("override: effective name")
            << u"overrides"_qs
            << obj("{\"stationuuid\":\"u1\",\"effective_name\":\"KBAA Public Radio\",\"name\":\"KBAA\","
                   "\"listed\":true,\"updated_at\":\"2024-07-01T03:00:00Z\",\"notes\":\"capitals\"}")
            << u"KBAA Public Radio"_qs << u"name"_qs << u"listed\n2024-06-30 23:00|capitals"_qs;
        QTest::newRow("override: name when no effective name")
            << u"overrides"_qs << obj("{\"stationuuid\":\"u1\",\"effective_name\":\"\",\"name\":\"KBAA\",\"listed\":1}")
            << u"KBAA"_qs << u"name"_qs << u"unlisted\n|"_qs;
        QTest::newRow("override: the uuid when neither")
            << u"overrides"_qs << obj("{\"stationuuid\":\"9a8b-uuid\",\"effective_name\":null,\"name\":\"\"}")
            << u"9a8b-uuid"_qs << u"notes only"_qs << u"unlisted\n|"_qs;
        QTest::newRow("override: no name at all")
            << u"overrides"_qs << obj("{\"stationuuid\":\"\"}") << u"(no name)"_qs << u"notes only"_qs << u"unlisted\n|"_qs;
        QTest::newRow("hidden")
            << u"hidden"_qs << obj("{\"stationuuid\":\"h\",\"name\":\"Junk FM\",\"country\":\"Germany\",\"health_status\":\"timeout\"}")
            << u"Junk FM"_qs << u"Germany · health timeout"_qs << QString();
        QTest::newRow("hidden: empty parts left out")
            << u"hidden"_qs << obj("{\"stationuuid\":\"h\",\"name\":\"\",\"country\":\"\",\"health_status\":\"timeout\"}")
            << u"(no name)"_qs << u"health timeout"_qs << QString();
        QTest::newRow("hidden: healthy") << u"hidden"_qs << obj("{\"stationuuid\":\"h\",\"name\":\"J\",\"country\":\"Germany\"}")
                                         << u"J"_qs << u"Germany"_qs << QString();
        QTest::newRow("merged")
            << u"merged"_qs << obj("{\"stationuuid\":\"m\",\"name\":\"KBAA (2)\",\"canonical_name\":\"KBAA\",\"merged_into\":\"dup3-0\"}")
            << u"KBAA (2)"_qs << QString() << u"into KBAA|dup3-0"_qs;
        QTest::newRow("merged: no canonical") << u"merged"_qs << obj("{\"stationuuid\":\"m\",\"name\":\"K\"}")
                                              << u"K"_qs << QString() << u"into |"_qs;
        QTest::newRow("promoted")
            << u"promoted"_qs
            << obj("{\"stationuuid\":\"p\",\"name\":\"Late Shift Talk\",\"listed\":true,\"promoted_at\":\"2024-07-01T12:30:00+02:00\","
                   "\"promoted_from_user_id\":\"7f3c2a91-6e4b-4d1c-9a77-0c1d2e3f4a5b\"}")
            << u"Late Shift Talk"_qs << u"listed · promoted 2024-07-01 06:30 · from user 7f3c2a91"_qs << u"unpromote"_qs;
        QTest::newRow("promoted: a short user id whole")
            << u"promoted"_qs << obj("{\"stationuuid\":\"p\",\"name\":\"C\",\"listed\":false,\"promoted_from_user_id\":\"u-42\"}")
            << u"C"_qs << u"unlisted · promoted  · from user u-42"_qs << u"unpromote"_qs;
        QTest::newRow("promotable")
            << u"promotable"_qs
            << obj("{\"stationuuid\":\"q\",\"name\":\"Night Owl Jazz\",\"country\":\"Portugal\",\"tags\":\"jazz,late night\","
                   "\"last_update\":\"2024-01-15T17:05:59Z\",\"user_id\":\"7f3c2a91-1e4b\"}")
            << u"Night Owl Jazz"_qs << u"Portugal · jazz,late night · updated 2024-01-15 12:05 · user 7f3c2a91"_qs
            << u"promote"_qs;
        QTest::newRow("promotable: empty parts left out")
            << u"promotable"_qs << obj("{\"stationuuid\":\"q\",\"name\":\"N\",\"last_update\":\"soon\",\"user_id\":\"u-42\"}")
            << u"N"_qs << u"user u-42"_qs << u"promote"_qs;
    }
    void rowsOfEachList()
    {
        QFETCH(QString, list);
        QFETCH(QJsonObject, row);
        QFETCH(QString, title);
        QFETCH(QString, details);
        QFETCH(QString, extra);
        const EditorialRow r = editorialRow(list, row);
        QCOMPARE(r.problem, QString());
        QCOMPARE(r.uuid, row.value(u"stationuuid").toString());
        QCOMPARE(r.title, title);
        if (list == u"overrides") {
            QCOMPARE(r.summary, details);
            QCOMPARE(r.trailing + u'|' + r.notes, extra);
            QCOMPARE(r.url, QString());
        } else {
            QCOMPARE(r.details, details);
            QCOMPARE(r.summary, QString());
            QCOMPARE(r.trailing, QString());
            if (list == u"merged")
                QCOMPARE(r.canonical + u'|' + r.canonicalUuid, extra);
            else
                QCOMPARE(r.action, extra);
        }
        QVERIFY(!r.warn);
    }

    void searchRows_data()
    {
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("warn");
        QTest::newRow("listed, overridden")
            << obj("{\"stationuuid\":\"s\",\"name\":\"KBAA\",\"listed\":true,\"source\":\"radio-browser\",\"country\":\"US\","
                   "\"overridden\":true,\"hidden\":false,\"merged_into\":null}")
            << u"KBAA"_qs << u"radio-browser · US · overridden · listed"_qs << false;
        QTest::newRow("hidden and merged")
            << obj("{\"stationuuid\":\"s\",\"name\":\"K\",\"listed\":false,\"hidden\":true,"
                   "\"merged_into\":\"abcdefgh-1234-5678\",\"health_status\":\"timeout\",\"source\":\"radio-browser\"}")
            << u"K"_qs << u"radio-browser · unlisted: hidden, merged into abcdefgh"_qs << true;
        QTest::newRow("unhealthy") << obj("{\"stationuuid\":\"s\",\"name\":\"K\",\"listed\":false,\"health_status\":\"timeout\"}")
                                   << u"K"_qs << u"unlisted: health timeout"_qs << true;
        QTest::newRow("upstream check failed")
            << obj("{\"stationuuid\":\"s\",\"name\":\"\",\"listed\":false,\"hidden\":false,\"merged_into\":null,\"health_status\":null,"
                   "\"overridden\":false,\"country\":\"Germany\"}")
            << u"(no name)"_qs << u"Germany · unlisted: upstream check failed"_qs << true;
        QTest::newRow("listed only when true") << obj("{\"stationuuid\":\"s\",\"name\":\"K\",\"listed\":\"yes\"}")
                                               << u"K"_qs << u"unlisted: upstream check failed"_qs << true;
    }
    void searchRows()
    {
        QFETCH(QJsonObject, row);
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(bool, warn);
        const EditorialRow r = editorialSearchRow(row);
        QCOMPARE(r.problem, QString());
        QCOMPARE(r.title, title);
        QCOMPARE(r.details, status);
        QCOMPARE(r.warn, warn);
        QCOMPARE(r.action, QString());
    }

    // Such rows get a problem and nothing to open; the rest of the list shows as usual.
    void rowsThatCannotBeShown_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QJsonObject>("row");
        QTest::addColumn<bool>("shown");
        QTest::newRow("uuid a number") << u"hidden"_qs << obj("{\"stationuuid\":12,\"name\":\"K\"}") << false;
        QTest::newRow("uuid missing") << u"promotable"_qs << obj("{\"name\":\"K\"}") << false;
        QTest::newRow("uuid null in a search") << u"search"_qs << obj("{\"stationuuid\":null}") << false;
        QTest::newRow("tags_add a text") << u"overrides"_qs << obj("{\"stationuuid\":\"o\",\"tags_add\":\"jazz\"}") << false;
        QTest::newRow("tags_remove an object") << u"overrides"_qs << obj("{\"stationuuid\":\"o\",\"tags_remove\":{}}") << false;
        QTest::newRow("tags null: absent") << u"overrides"_qs << obj("{\"stationuuid\":\"o\",\"tags_add\":null}") << true;
        QTest::newRow("tags unread outside overrides") << u"hidden"_qs << obj("{\"stationuuid\":\"o\",\"tags_add\":\"x\"}") << true;
    }
    void rowsThatCannotBeShown()
    {
        QFETCH(QString, list);
        QFETCH(QJsonObject, row);
        QFETCH(bool, shown);
        const EditorialRow r = list == u"search" ? editorialSearchRow(row) : editorialRow(list, row);
        QCOMPARE(r.problem.isEmpty(), shown);
        if (!shown) {
            QCOMPARE(r.uuid, QString());
            QCOMPARE(r.action, QString());
        }
    }

    void stamps_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("UTC") << QJsonValue(u"2024-07-01T03:00:00Z"_qs) << u"2024-06-30 23:00"_qs;
        QTest::newRow("milliseconds") << QJsonValue(u"2024-12-01T15:04:05.123Z"_qs) << u"2024-12-01 10:04"_qs;
        QTest::newRow("an offset") << QJsonValue(u"2024-07-01T12:30:00+02:00"_qs) << u"2024-07-01 06:30"_qs;
        QTest::newRow("local, no offset") << QJsonValue(u"2024-07-01T12:30:59"_qs) << u"2024-07-01 12:30"_qs;
        QTest::newRow("not a date") << QJsonValue(u"yesterday"_qs) << QString();
        QTest::newRow("empty") << QJsonValue(u""_qs) << QString();
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QString();
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QString();
        QTest::newRow("a number") << QJsonValue(1719802800) << QString();
    }
    void stamps()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, stamp);
        QCOMPARE(editorialStamp(value), stamp);
    }

    void theFiveLists()
    {
        QStringList keys, labels;
        for (const EditorialList &l : editorialLists()) {
            keys.append(l.key);
            labels.append(l.label);
            QVERIFY(!l.caption.isEmpty() && !l.help.isEmpty());
        }
        QCOMPARE(keys, (QStringList{u"overrides"_qs, u"hidden"_qs, u"merged"_qs, u"promoted"_qs, u"promotable"_qs}));
        QCOMPARE(labels, (QStringList{u"Overrides"_qs, u"Hidden"_qs, u"Merged"_qs, u"Promoted"_qs, u"Promotable"_qs}));
        QVERIFY(editorialList(u"merged"_qs)->help.contains(u"a hand-set \"merged into\")"_qs));
    }

    // Steps: "chip:<key>", "submit:<text>", "clear", "help". The chips show the selected one, or none.
    void screenState_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("selectedChip");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("searching");
        QTest::addColumn<bool>("helpShown");
        QTest::addColumn<int>("fieldCleared");

        QTest::newRow("opened") << QStringList{} << u"overrides"_qs << QString() << u"overrides"_qs
                                << u"Stations with an admin override, newest change first"_qs << false << true << 0;
        QTest::newRow("one character: no chip, search caption, the list stays")
            << QStringList{u"submit:k"_qs} << u"overrides"_qs << u"k"_qs << QString() << u"Search results for \"k\""_qs
            << false << true << 0;
        QTest::newRow("trimmed") << QStringList{u"submit:  kbaa \t"_qs} << u"overrides"_qs << u"kbaa"_qs << QString()
                                 << u"Search results for \"kbaa\""_qs << true << true << 0;
        QTest::newRow("only blanks is no query") << QStringList{u"submit:ab"_qs, u"submit:   "_qs} << u"overrides"_qs
                                                 << QString() << u"overrides"_qs
                                                 << u"Stations with an admin override, newest change first"_qs << false
                                                 << true << 0;
        QTest::newRow("a chip while searching") << QStringList{u"submit:jazz"_qs, u"chip:promotable"_qs} << u"promotable"_qs
                                                << QString() << u"promotable"_qs
                                                << u"Users' stations shared with consent, not yet promoted"_qs << false
                                                << true << 1;
        QTest::newRow("cleared") << QStringList{u"chip:hidden"_qs, u"submit:ab"_qs, u"clear"_qs} << u"hidden"_qs << QString()
                                 << u"hidden"_qs << u"Unlisted by an override"_qs << false << true << 2;
        QTest::newRow("help hidden holds across lists")
            << QStringList{u"help"_qs, u"chip:merged"_qs, u"chip:promoted"_qs} << u"promoted"_qs << QString()
            << u"promoted"_qs << u"Users' stations moved into the catalog (source = local)"_qs << false << false << 2;
        QTest::newRow("help twice") << QStringList{u"help"_qs, u"help"_qs} << u"overrides"_qs << QString() << u"overrides"_qs
                                    << u"Stations with an admin override, newest change first"_qs << false << true << 0;
        QTest::newRow("an unknown chip changes nothing") << QStringList{u"chip:everything"_qs} << u"overrides"_qs << QString()
                                                         << u"overrides"_qs
                                                         << u"Stations with an admin override, newest change first"_qs
                                                         << false << true << 0;
    }
    void screenState()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, list);
        QFETCH(QString, query);
        QFETCH(QString, selectedChip);
        QFETCH(QString, caption);
        QFETCH(bool, searching);
        QFETCH(bool, helpShown);
        QFETCH(int, fieldCleared);
        auto m = openScreen();
        QSignalSpy cleared(m.get(), &EditorialListsModel::fieldCleared);
        for (const QString &step : std::as_const(steps)) {
            if (step.startsWith(u"chip:"))
                m->selectList(step.mid(5));
            else if (step.startsWith(u"submit:"))
                m->submitSearch(step.mid(7));
            else if (step == u"clear")
                m->clearSearch();
            else if (step == u"help")
                m->toggleHelp();
        }
        QCOMPARE(m->currentList(), list);
        QCOMPARE(m->query(), query);
        QStringList selected;
        for (const QVariant &chip : m->chips())
            if (chip.toMap().value(u"selected"_qs).toBool())
                selected.append(chip.toMap().value(u"value"_qs).toString());
        QCOMPARE(selected, selectedChip.isEmpty() ? QStringList() : QStringList{selectedChip});
        QCOMPARE(m->caption(), caption);
        QCOMPARE(m->searching(), searching);
        QCOMPARE(m->helpShown(), helpShown);
        QCOMPARE(m->helpTooltip(), helpShown ? u"Hide explanation"_qs : u"What is this list?"_qs);
        QCOMPARE(m->helpLabel(), editorialList(list)->label);
        QCOMPARE(m->emptyText(), searching ? u"No station matches \""_qs + query + u'"' : u"Nothing here"_qs);
        QCOMPARE(cleared.size(), fieldCleared);
    }

    // Only what shows is watched: a one-character query keeps the list, two characters load the search,
    // a list shown again loads afresh, and Refresh reloads the current list but never the search.
    void theWatchedList()
    {
        auto m = openScreen();
        QTRY_VERIFY(loaded(*m));
        QCOMPARE(m->controller()->count(), 5);
        PagedListController *overrides = m->controller();
        QCOMPARE(gets("/api/admin/stations/overrides"), 1);

        m->submitSearch(u"k"_qs);
        QCOMPARE(m->controller(), overrides);
        m->submitSearch(u"user-station"_qs);
        QTRY_VERIFY(loaded(*m));
        QCOMPARE(m->controller()->count(), 2); // the promoted ones: the others are not in the catalogue
        QCOMPARE(server->requestsTo("/api/admin/stations/search").value(0).target,
                 QByteArray("/api/admin/stations/search?q=user-station&limit=50&offset=0"));
        QCOMPARE(m->row(rowOf(*m, u"user-station-7"_qs)).value(u"details"_qs).toString(), u"local · Germany · listed"_qs);

        m->refresh();
        QTest::qWait(100);
        QCOMPARE(gets("/api/admin/stations/overrides"), 1);
        QCOMPARE(gets("/api/admin/stations/search"), 1);

        m->clearSearch();
        QTRY_VERIFY(loaded(*m));
        QCOMPARE(gets("/api/admin/stations/overrides"), 2);
        QSignalSpy swapped(m.get(), &EditorialListsModel::controllerChanged);
        m->refresh();
        QCOMPARE(swapped.size(), 1);
        QTRY_COMPARE(gets("/api/admin/stations/overrides"), 3);

        m->selectList(u"promotable"_qs);
        QTRY_VERIFY(loaded(*m));
        QCOMPARE(m->controller()->count(), 6);
        QCOMPARE(providers->editorialList().size(), 1); // the overrides went with their last watch
        QCOMPARE(m->row(rowOf(*m, u"user-station-6"_qs)).value(u"action"_qs).toString(), u"promote"_qs);
    }

    // The row goes from the list on the server's answer without a reload, the snack bar names the probe,
    // and the promoted list (when one is open) loads again.
    void promote()
    {
        auto m = openScreen();
        m->selectList(u"promotable"_qs);
        QTRY_VERIFY(loaded(*m));
        auto promoted = openScreen();
        promoted->selectList(u"promoted"_qs);
        QTRY_VERIFY(loaded(*promoted));
        QCOMPARE(promoted->controller()->count(), 2);
        QSignalSpy notices(m.get(), &EditorialListsModel::notice);
        QSignalSpy busy(m.get(), &EditorialListsModel::busyChanged);
        const int promotableLoads = gets("/api/admin/stations/promotable");

        // "Radio Bairro" streams from a closed port: its probe fails.
        const QJsonObject row = rowOf(*m, u"user-station-3"_qs);
        m->promote(row);
        QCOMPARE(m->busy(), QStringList{u"user-station-3"_qs});
        m->promote(row); // pressed again while it runs
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Promoted \"Radio Bairro\" \u2014 probe: unreachable (connection refused)"_qs);
        QCOMPARE(notices[0][1].toInt(), 0);
        QCOMPARE(notices[0][2].toString(), u"Edit"_qs);
        QCOMPARE(notices[0][3].toString(), u"user-station-3"_qs);
        QCOMPARE(server->requestsTo("/api/admin/stations/user-station-3/promote").size(), 1);
        QVERIFY(!uuids(*m).contains(u"user-station-3"_qs));
        QCOMPARE(m->controller()->count(), 5);
        QCOMPARE(gets("/api/admin/stations/promotable"), promotableLoads);
        QCOMPARE(m->busy(), QStringList());
        QCOMPARE(busy.size(), 2);
        QTRY_VERIFY(loaded(*promoted) && promoted->controller()->count() == 3);

        // A reachable station's probe reads ok.
        m->promote(rowOf(*m, u"user-station-1"_qs));
        QTRY_COMPARE(notices.size(), 2);
        QCOMPARE(notices[1][0].toString(), u"Promoted \"Kitchen Radio Lisbon\" \u2014 probe: ok"_qs);

        // An answer without a probe.
        server->script("POST", "/api/admin/stations/user-station-2/promote", StandinResponse::json("{}"));
        m->promote(rowOf(*m, u"user-station-2"_qs));
        QTRY_COMPARE(notices.size(), 3);
        QCOMPARE(notices[2][0].toString(), u"Promoted \"Night Owl Jazz\" \u2014 probe: ?"_qs);
    }

    void failedActionsLeaveTheRow_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("uuid");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::newRow("promote, the server's words") << u"promotable"_qs << u"user-station-4"_qs << QByteArray("POST")
                                                     << QByteArray("{\"error\":\"probe crashed\"}") << 500
                                                     << u"Promote failed: probe crashed"_qs;
        QTest::newRow("promote, no words") << u"promotable"_qs << u"user-station-4"_qs << QByteArray("POST")
                                           << QByteArray("<html>") << 502 << u"Promote failed: HTTP 502"_qs;
        QTest::newRow("unpromote") << u"promoted"_qs << u"user-station-7"_qs << QByteArray("DELETE")
                                   << QByteArray("{\"error\":\"not promoted\"}") << 404
                                   << u"Unpromote failed: not promoted"_qs;
    }
    void failedActionsLeaveTheRow()
    {
        QFETCH(QString, list);
        QFETCH(QString, uuid);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, notice);
        auto m = openScreen();
        m->selectList(list);
        QTRY_VERIFY(loaded(*m));
        QSignalSpy notices(m.get(), &EditorialListsModel::notice);
        server->script(method, "/api/admin/stations/" + uuid.toUtf8() + "/promote", StandinResponse::json(body, status));
        if (method == "POST")
            m->promote(rowOf(*m, uuid));
        else
            m->unpromote(uuid);
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), notice);
        QCOMPARE(notices[0][1].toInt(), int(EditorialListsModel::kNoticeMs));
        QCOMPARE(notices[0][2].toString(), QString());
        QVERIFY(uuids(*m).contains(uuid));
        QCOMPARE(m->busy(), QStringList());
    }

    // Asked first, with the station's name; then the row goes and the promotable list loads again.
    void unpromote()
    {
        auto m = openScreen();
        m->selectList(u"promoted"_qs);
        QTRY_VERIFY(loaded(*m));
        auto promotable = openScreen();
        promotable->selectList(u"promotable"_qs);
        QTRY_VERIFY(loaded(*promotable));
        QCOMPARE(promotable->controller()->count(), 6);

        QSignalSpy asked(m.get(), &EditorialListsModel::unpromoteAsked);
        m->askUnpromote(rowOf(*m, u"user-station-8"_qs));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0][0].toString(), u"user-station-8"_qs);
        QCOMPARE(asked[0][1].toString(), u"Undo promotion?"_qs);
        QCOMPARE(asked[0][2].toString(),
                 u"\"Gardeners' Hour\" leaves the catalog and goes back to being the user's private station."_qs);
        QCOMPARE(server->requestsTo("/api/admin/stations/user-station-8/promote").size(), 0);

        QSignalSpy notices(m.get(), &EditorialListsModel::notice);
        m->unpromote(u"user-station-8"_qs);
        QCOMPARE(m->busy(), QStringList{u"user-station-8"_qs});
        QTRY_COMPARE(m->busy(), QStringList());
        QCOMPARE(uuids(*m), QStringList{u"user-station-7"_qs});
        QCOMPARE(server->requestsTo("/api/admin/stations/user-station-8/promote").value(0).method, QByteArray("DELETE"));
        QTRY_VERIFY(loaded(*promotable) && promotable->controller()->count() == 7);
        QCOMPARE(notices.size(), 0);
    }

    // Two stations at once: each its own busy mark.
    void actionsForDifferentStationsRunTogether()
    {
        auto m = openScreen();
        m->selectList(u"promotable"_qs);
        QTRY_VERIFY(loaded(*m));
        const QByteArray answer = "{\"probe\":{\"status\":\"ok\"}}";
        StandinResponse slow = StandinResponse::json(answer);
        slow.delay = std::chrono::milliseconds(300);
        server->script("POST", "/api/admin/stations/user-station-1/promote", slow);
        server->script("POST", "/api/admin/stations/user-station-2/promote", slow);
        m->promote(rowOf(*m, u"user-station-1"_qs));
        m->promote(rowOf(*m, u"user-station-2"_qs));
        QCOMPARE(m->busy(), (QStringList{u"user-station-1"_qs, u"user-station-2"_qs}));
        QVERIFY(m->isBusy(u"user-station-1"_qs) && !m->isBusy(u"user-station-4"_qs));
        QTRY_COMPARE(m->busy(), QStringList());
        QCOMPARE(m->controller()->count(), 4);
    }

    // An answer after the screen has closed shows nothing and touches nothing of it.
    void answersAfterTheScreenClosed()
    {
        for (const QByteArray method : {QByteArray("POST"), QByteArray("DELETE")}) {
            auto m = openScreen();
            m->selectList(method == "POST" ? u"promotable"_qs : u"promoted"_qs);
            QTRY_VERIFY(loaded(*m));
            const QString uuid = method == "POST" ? u"user-station-5"_qs : u"user-station-7"_qs;
            StandinResponse slow = StandinResponse::json(method == "POST" ? "{\"probe\":{\"status\":\"ok\"}}" : "{}");
            slow.delay = std::chrono::milliseconds(300);
            server->script(method, "/api/admin/stations/" + uuid.toUtf8() + "/promote", slow);
            QSignalSpy notices(m.get(), &EditorialListsModel::notice);
            const qsizetype before = server->requests().size();
            if (method == "POST")
                m->promote(rowOf(*m, uuid));
            else
                m->unpromote(uuid);
            QTRY_VERIFY(server->requests().size() > before);
            m.reset();
            QTest::qWait(500);
            QCOMPARE(notices.size(), 0);
        }
    }
};

QTEST_GUILESS_MAIN(TestEditorialRules)
#include "tst_editorial_rules.moc"
