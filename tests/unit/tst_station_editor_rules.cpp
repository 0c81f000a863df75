// The station editor's rules: what it reads off small inspector documents (chips, the health and
// duplicate lines, times, the comparison rows), and its form over the stand-in: the fill from the
// override, the tag rules, the ordered body on the wire, Save's enabled state, save and clear with
// their notices, and answers that arrive after a refill or after the page has gone.
// CTest runs it under TZ=Europe/Berlin (UTC+1 in winter, UTC+2 in summer).
#include "core/HttpClient.h"
#include "core/Json.h"
#include "providers/admin/AdminProviders.h"
#include "providers/admin/StationEditorModel.h"
#include "providers/admin/StationDocument.h"
#include "services/AdminApi.h"

#include "StandinAdmin.h"
#include "StandinServer.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

namespace {

QJsonObject doc(const char *json) { return json::parseObject(QByteArray(json)); }

QStringList chipTexts(const QJsonObject &document)
{
    QStringList out;
    for (const stationdoc::Chip &c : stationdoc::chips(document))
        out.append(c.role.isEmpty() ? c.label : c.label + u" ["_qs + c.role + u']');
    return out;
}

// Every key of the body, empty.
const QByteArray kEmptyBody =
    R"({"name":"","url":"","url_resolved":"","homepage":"","favicon":"","country":"","countrycode":"",)"
    R"("iso_3166_2":"","state":"","city":"","language":"","description":"","geo_lat":"","geo_long":"",)"
    R"("tags_add":[],"tags_remove":[],"hidden":false,"merged_into":"","notes":""})";

} // namespace

class TestStationEditorRules : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::unique_ptr<AdminProviders> providers;
    QList<RadioStation> played;
    int stops = 0;
    std::optional<QString> playingUuid;
    int opened = 0;

    AdminStationDependencies player()
    {
        AdminStationDependencies deps;
        deps.play = [this](const RadioStation &s) { played.append(s); };
        deps.stop = [this] { ++stops; };
        deps.playingUuid = [this] { return playingUuid; };
        return deps;
    }
    // A station whose inspector answers `document` (every time), for its own uuid.
    QString serve(const QByteArray &document)
    {
        const QString uuid = u"t-"_qs + QString::number(++opened);
        server.script("GET", "/api/admin/stations/" + uuid.toUtf8(), StandinResponse::json(document), 0);
        return uuid;
    }
    std::unique_ptr<StationEditorModel> open(const QString &uuid)
    {
        auto model = std::make_unique<StationEditorModel>(providers.get(), uuid, player());
        if (!QTest::qWaitFor([&] { return model->status() != u"loading"; }, 5000))
            qWarning() << "the inspector never answered";
        return model;
    }
    QList<RecordedRequest> puts(const QString &uuid)
    {
        return server.requestsTo("/api/admin/stations/" + uuid.toUtf8() + "/override");
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The stamps are the same digits in any locale: a locale of another order proves it.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // Without a zone ahead of UTC the times below would prove nothing.
        QCOMPARE(QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::LocalTime).offsetFromUtc(), 3600);
        QVERIFY(server.start());
        installAdminRoutes(server);
        const QString base = server.baseUrl();
        auto client = std::make_shared<PlatformHttpClient>();
        providers = std::make_unique<AdminProviders>([base, client] {
            auto api = std::make_shared<AdminApi>(base, client);
            api->setBearerToken(u"admin-token"_qs);
            return api;
        });
    }
    void cleanup()
    {
        played.clear();
        stops = 0;
        playingUuid.reset();
    }

    void chips_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("nothing known") << QByteArray("{}") << QStringList{u"source "_qs, u"unlisted [error]"_qs};
        QTest::newRow("null parts") << QByteArray(R"({"raw":null,"effective":null,"health":null,"my_station":null,"override":null})")
                                    << QStringList{u"source "_qs, u"unlisted [error]"_qs};
        QTest::newRow("listed, healthy, overridden")
            << QByteArray(R"({"raw":{"source":"radio-browser"},"effective":{"listed":true,"hidden":false,"merged_into":null},)"
                          R"("health":{"status":"ok","http_status":200},"override":{"name":"X"}})")
            << QStringList{u"source radio-browser"_qs, u"listed [primary]"_qs, u"overridden [tertiary]"_qs,
                           u"health ok (200) [primary]"_qs};
        QTest::newRow("hidden, merged, failing, a promoted user station")
            << QByteArray(R"({"raw":{"source":"local"},"effective":{"listed":false,"hidden":true,)"
                          R"("merged_into":"0f5c2b9e-1d2a-4c3b-8a7f-112233445566"},)"
                          R"("health":{"status":"timeout","http_status":null},"my_station":{"promoted_to":"x"}})")
            << QStringList{u"source local"_qs, u"unlisted [error]"_qs, u"hidden [error]"_qs, u"merged → 0f5c2b9e [error]"_qs,
                           u"health timeout [error]"_qs, u"user station · promoted"_qs};
        QTest::newRow("short merge target, a user station not promoted, listed only when true")
            << QByteArray(R"({"effective":{"listed":"yes","merged_into":"abc"},"my_station":{"promoted_to":null},)"
                          R"("health":{"status":"OK","http_status":"503"}})")
            << QStringList{u"source "_qs, u"unlisted [error]"_qs, u"merged → abc [error]"_qs, u"health OK (503) [error]"_qs,
                           u"user station"_qs};
    }
    void chips()
    {
        QFETCH(QByteArray, document);
        QFETCH(QStringList, chips);
        QCOMPARE(chipTexts(json::parseObject(document)), chips);
    }

    void when_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("UTC, winter") << u"2024-03-05T14:07:09Z"_qs << u"2024-03-05 15:07"_qs;
        QTest::newRow("UTC, summer") << u"2024-07-01T12:00:00Z"_qs << u"2024-07-01 14:00"_qs;
        QTest::newRow("an offset") << u"2024-03-05T14:07:09+02:00"_qs << u"2024-03-05 13:07"_qs;
        QTest::newRow("blank, microseconds, short offset") << u"2024-03-05 14:07:09.123456+00"_qs << u"2024-03-05 15:07"_qs;
        QTest::newRow("across midnight") << u"2024-03-05T23:30:00Z"_qs << u"2024-03-06 00:30"_qs;
        QTest::newRow("no zone: local") << u"2024-03-05T14:07"_qs << u"2024-03-05 14:07"_qs;
        QTest::newRow("a date alone") << u"2024-03-05"_qs << u"2024-03-05 00:00"_qs;
        QTest::newRow("not a date") << u"yesterday"_qs << u"yesterday"_qs;
        QTest::newRow("no such day") << u"2024-02-30T10:00:00Z"_qs << u"2024-02-30T10:00:00Z"_qs;
        QTest::newRow("trailing text") << u"2024-03-05T14:07:09Z\nx"_qs << u"2024-03-05T14:07:09Z\nx"_qs;
        QTest::newRow("empty") << QString() << QString();
    }
    void when()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(stationdoc::when(text), shown);
    }

    void lines_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("health");
        QTest::addColumn<QString>("duplicates");
        QTest::newRow("no health, no duplicates") << QByteArray(R"({"merged_duplicates":null})") << QString() << QString();
        QTest::newRow("health without detail") << QByteArray(R"({"health":{"status":"ok","checked_at":"2024-03-05T14:07:09Z"},"merged_duplicates":[]})")
                                               << QString() << QString();
        QTest::newRow("healthy")
            << QByteArray(R"({"health":{"detail":"audio/mpeg","checked_at":"2024-03-05T14:07:09Z","last_ok_at":"2024-03-05T14:07:09Z",)"
                          R"("fail_count":0},"merged_duplicates":[{}]})")
            << u"audio/mpeg · checked 2024-03-05 15:07 · last ok 2024-03-05 15:07"_qs << u"1 duplicate merged into this station"_qs;
        QTest::newRow("failing, never ok, a checked time that is not one")
            << QByteArray(R"({"health":{"detail":"no answer","checked_at":"soon","last_ok_at":null,"fail_count":4},)"
                          R"("merged_duplicates":[{},{}]})")
            << u"no answer · checked soon · 4 consecutive failures"_qs << u"2 duplicates merged into this station"_qs;
        QTest::newRow("no count, no checked time")
            << QByteArray(R"({"health":{"detail":"x"},"merged_duplicates":"two"})") << u"x · checked "_qs << QString();
    }
    void lines()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, health);
        QFETCH(QString, duplicates);
        const QJsonObject d = json::parseObject(document);
        QCOMPARE(stationdoc::healthLine(d), health);
        QCOMPARE(stationdoc::duplicatesLine(d), duplicates);
    }

    // Values as shown and compared: lists joined, reals as reals, blanks trimmed except inside lists.
    void comparisonRows()
    {
        const QJsonObject d = doc(R"({"raw":{"name":" Radio X ","tags":"a,b","bitrate":128,"votes":12.0,"lastcheckok":1,"source":"rb"},)"
                                  R"("effective":{"name":"Radio X","tags":["a","b"],"bitrate":128,"votes":12,"lastcheckok":true,"city":"Bern"}})");
        const QList<stationdoc::CompareRow> rows = stationdoc::compareRows(d);
        QCOMPARE(rows.size(), 20);
        QCOMPARE(rows.first().key, u"name"_qs);
        QCOMPARE(rows.last().key, u"source"_qs);
        QHash<QString, stationdoc::CompareRow> byKey;
        for (const stationdoc::CompareRow &r : rows)
            byKey.insert(r.key, r);
        QVERIFY(!byKey[u"name"_qs].differs);
        QCOMPARE(byKey[u"tags"_qs].effective, u"a, b"_qs);
        QVERIFY(byKey[u"tags"_qs].differs);
        QVERIFY(!byKey[u"bitrate"_qs].differs);
        QCOMPARE(byKey[u"votes"_qs].raw, u"12.0"_qs);
        QVERIFY(byKey[u"votes"_qs].differs);
        QCOMPARE(byKey[u"lastcheckok"_qs].effective, u"true"_qs);
        QVERIFY(byKey[u"city"_qs].differs);
        QCOMPARE(byKey[u"source"_qs].effective, QString());
        QVERIFY(!byKey[u"region"_qs].differs);
        QCOMPARE(stationdoc::title(d), u"Radio X"_qs);
        QCOMPARE(stationdoc::title(doc(R"({"raw":{"name":"Up"},"effective":{"name":""}})")), u"Up"_qs);
        QCOMPARE(stationdoc::hint(d, u"city"_qs), u"Bern"_qs);
        QCOMPARE(stationdoc::hint(d, u"source"_qs), u"rb"_qs);
    }

    // The form takes the override as it is stored: numbers as their text, lists item by item, hidden
    // only when true; without an override everything is empty and only the hints show.
    void fillsFromTheOverride()
    {
        auto m = open(serve(R"({"raw":{"name":"UP","city":"Old"},"effective":{"name":"Up","tags_arr":["a"],"geo_lat":1.5},)"
                            R"("override":{"name":"  Mine ","geo_lat":40.0,"geo_long":-73.985428,"tags_add":["jazz",7],)"
                            R"("tags_remove":["talk","talk"],"hidden":true,"merged_into":"m","notes":"n","updated_at":"2024-03-05T14:07:09Z"}})"));
        QCOMPARE(m->status(), u"ready"_qs);
        QVERIFY(m->seeded());
        QVERIFY(!m->dirty());
        QVERIFY(!m->canSave());
        const QVariantMap t = m->texts();
        QCOMPARE(t.size(), 16);
        QCOMPARE(t[u"name"_qs].toString(), u"  Mine "_qs);
        QCOMPARE(t[u"city"_qs].toString(), QString());
        QCOMPARE(t[u"geo_lat"_qs].toString(), u"40.0"_qs);
        QCOMPARE(t[u"geo_long"_qs].toString(), u"-73.985428"_qs);
        QCOMPARE(t[u"merged_into"_qs].toString(), u"m"_qs);
        QCOMPARE(t[u"notes"_qs].toString(), u"n"_qs);
        QCOMPARE(m->tagsAdd(), (QStringList{u"jazz"_qs, u"7"_qs}));
        QCOMPARE(m->tagsRemove(), QStringList{u"talk"_qs});
        QVERIFY(m->hidden());
        QVERIFY(m->hasOverride());
        QVERIFY(m->canClear());
        QCOMPARE(m->updatedText(), u"updated 2024-03-05 15:07"_qs);
        QCOMPARE(m->hints()[u"city"_qs].toString(), u"Old"_qs);
        QCOMPARE(m->hints()[u"geo_lat"_qs].toString(), u"1.5"_qs);

        auto bare = open(serve(R"({"raw":{"name":"UP"},"effective":{"name":"Up","hidden":true},"override":null})"));
        for (const QVariant &v : bare->texts())
            QCOMPARE(v.toString(), QString());
        QVERIFY(bare->tagsAdd().isEmpty() && bare->tagsRemove().isEmpty());
        QVERIFY(!bare->hidden());
        QVERIFY(!bare->hasOverride());
        QVERIFY(!bare->canClear());
        QCOMPARE(bare->updatedText(), QString());
        QCOMPARE(bare->hints()[u"name"_qs].toString(), u"Up"_qs);
    }

    // " Jazz " is jazz; a tag already served is not added again, and a pending removal of it is undone.
    void tagEntry_data()
    {
        QTest::addColumn<QByteArray>("override");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("emptied");
        QTest::addColumn<QStringList>("tagsAdd");
        QTest::addColumn<QStringList>("tagsRemove");
        QTest::newRow("trimmed, lower case") << QByteArray("null") << u" Jazz "_qs << true << QStringList{u"jazz"_qs} << QStringList{};
        QTest::newRow("already effective") << QByteArray("null") << u"ROCK"_qs << true << QStringList{} << QStringList{};
        QTest::newRow("already effective, removal pending")
            << QByteArray(R"({"tags_remove":["rock","pop"]})") << u"rock"_qs << true << QStringList{} << QStringList{u"pop"_qs};
        QTest::newRow("already to be added") << QByteArray(R"({"tags_add":["jazz"]})") << u"jazz"_qs << true
                                             << QStringList{u"jazz"_qs} << QStringList{};
        QTest::newRow("removed and no longer served: added back")
            << QByteArray(R"({"tags_remove":["talk"]})") << u"Talk"_qs << true << QStringList{u"talk"_qs} << QStringList{};
        QTest::newRow("blank") << QByteArray(R"({"tags_remove":["pop"]})") << u"   "_qs << false << QStringList{}
                               << QStringList{u"pop"_qs};
    }
    void tagEntry()
    {
        QFETCH(QByteArray, override);
        QFETCH(QString, typed);
        QFETCH(bool, emptied);
        QFETCH(QStringList, tagsAdd);
        QFETCH(QStringList, tagsRemove);
        auto m = open(serve(R"({"effective":{"tags_arr":["rock","pop"]},"override":)" + override + "}"));
        QCOMPARE(m->addTag(typed), emptied);
        QCOMPARE(m->tagsAdd(), tagsAdd);
        QCOMPARE(m->tagsRemove(), tagsRemove);
        QCOMPARE(m->dirty(), emptied);
    }

    // The chips: served tags as filters (an added one shows once, as added), additions, and removals of
    // tags no longer served struck through; unselecting keeps the chip and removes the tag.
    void tagChips()
    {
        auto m = open(serve(R"({"effective":{"tags_arr":["rock","jazz","pop"]},"override":{"tags_add":["jazz"],"tags_remove":["talk"]}})"));
        auto chips = [&] {
            QStringList out;
            for (const QVariant &v : m->tagChips()) {
                const QVariantMap c = v.toMap();
                out.append(c[u"tag"_qs].toString() + u':' + c[u"kind"_qs].toString() + (c[u"selected"_qs].toBool() ? u"+"_qs : u"-"_qs));
            }
            return out;
        };
        QCOMPARE(chips(), (QStringList{u"rock:effective+"_qs, u"pop:effective+"_qs, u"jazz:added+"_qs, u"talk:removed-"_qs}));
        m->setTagSelected(u"pop"_qs, false);
        QCOMPARE(chips(), (QStringList{u"rock:effective+"_qs, u"pop:effective-"_qs, u"jazz:added+"_qs, u"talk:removed-"_qs}));
        QCOMPARE(m->tagsRemove(), (QStringList{u"talk"_qs, u"pop"_qs}));
        QVERIFY(m->dirty());
        m->deleteTag(u"talk"_qs, u"removed"_qs);
        m->deleteTag(u"jazz"_qs, u"added"_qs);
        QCOMPARE(chips(), (QStringList{u"rock:effective+"_qs, u"jazz:effective+"_qs, u"pop:effective-"_qs}));
        m->setTagSelected(u"pop"_qs, true);
        QCOMPARE(m->tagsRemove(), QStringList{});
        const QJsonObject body = m->body().toQJsonObject();
        QCOMPARE(body[u"tags_add"_qs].toArray().size(), 0);
    }

    // Every field empty: the whole body goes out in its order, and a body that overrides nothing
    // comes back as no override at all.
    void savingNothingClearsTheOverride()
    {
        const QString uuid = u"dup3-1"_qs; // the stand-in's station merged by an override
        auto m = open(uuid);
        QVERIFY(m->hasOverride());
        for (const QString &key : m->texts().keys())
            m->clearText(key);
        for (const QString &tag : m->tagsAdd())
            m->deleteTag(tag, u"added"_qs);
        for (const QString &tag : m->tagsRemove())
            m->deleteTag(tag, u"removed"_qs);
        m->setHidden(false);
        QCOMPARE(m->body().toJson(), kEmptyBody);
        QSignalSpy notices(m.get(), &StationEditorModel::notice);
        server.clearRequests();
        m->save();
        QVERIFY(m->busy());
        QVERIFY(!m->canSave());
        QVERIFY(!m->canClear());
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Override cleared"_qs);
        QCOMPARE(notices[0][1].toInt(), 2000);
        QCOMPARE(puts(uuid).value(0).method, QByteArray("PUT"));
        QCOMPARE(puts(uuid).value(0).body, kEmptyBody);
        QCOMPARE(puts(uuid).value(0).header("Content-Type").value_or(QByteArray()), QByteArray("application/json"));
        QVERIFY(!m->busy());
        // Refilled from the document fetched after the save.
        QTRY_VERIFY(m->seeded());
        QVERIFY(!m->hasOverride());
        QVERIFY(!m->dirty());
        QVERIFY(!m->canSave());
    }

    // Save is off after a fill, on after an edit, off while the save runs and until the refetched
    // document has refilled the form; a refusal keeps the edits and leaves Save on.
    void saveAndItsRefusal()
    {
        const QString uuid = u"dup4-0"_qs;
        auto m = open(uuid);
        QSignalSpy notices(m.get(), &StationEditorModel::notice);
        QVERIFY(!m->canSave());
        m->setText(u"countrycode"_qs, u"USA"_qs);
        QVERIFY(m->canSave());
        m->save();
        QVERIFY(!m->canSave());
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Save failed: countrycode must be two letters"_qs);
        QVERIFY(notices[0][1].toInt() <= 0);
        QCOMPARE(m->texts()[u"countrycode"_qs].toString(), u"USA"_qs);
        QVERIFY(m->dirty());
        QVERIFY(m->canSave());

        m->setText(u"countrycode"_qs, u" us "_qs);
        const QString before = m->texts()[u"geo_lat"_qs].toString();
        m->save();
        QTRY_COMPARE(notices.size(), 2);
        QCOMPARE(notices[1][0].toString(), u"Override saved"_qs);
        QVERIFY(!m->canSave()); // the refill is still on its way, or has come
        QTRY_VERIFY(m->seeded());
        QCOMPARE(m->texts()[u"countrycode"_qs].toString(), u"us"_qs); // as the server stored it, trimmed
        QCOMPARE(m->texts()[u"geo_lat"_qs].toString(), before);
        QVERIFY(!m->canSave());
        const QJsonObject sent = json::parseObject(puts(uuid).last().body);
        QCOMPARE(sent[u"countrycode"_qs].toString(), u"us"_qs);
        QCOMPARE(sent[u"city"_qs].toString(), u"New York"_qs);
    }

    // What the administrator types while a save runs is kept, not replaced by the refetched document;
    // it stays unsaved.
    void editsDuringASaveStay()
    {
        const QString uuid = u"dup4-0"_qs;
        auto m = open(uuid);
        QSignalSpy notices(m.get(), &StationEditorModel::notice);
        m->setText(u"countrycode"_qs, u"us"_qs);
        StandinResponse slow = StandinResponse::json(R"({"override":{"countrycode":"us"}})");
        slow.delay = std::chrono::milliseconds(300);
        server.script("PUT", "/api/admin/stations/dup4-0/override", slow);
        const qsizetype fetches = server.requestsTo("/api/admin/stations/dup4-0").size();
        m->save();
        m->setText(u"city"_qs, u"Lyon"_qs);
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Override saved"_qs);
        QTRY_VERIFY(server.requestsTo("/api/admin/stations/dup4-0").size() > fetches);
        QTRY_VERIFY(!m->busy());
        QTest::qWait(100); // the refetched document has come
        QCOMPARE(m->texts()[u"city"_qs].toString(), u"Lyon"_qs);
        QCOMPARE(m->texts()[u"countrycode"_qs].toString(), u"us"_qs);
        QVERIFY(m->dirty());
        QVERIFY(m->canSave());
    }

    // Clear asks first; while it runs neither button works, and the form is refilled from the
    // document without the override. A refused clear says so and changes nothing.
    void clearAndItsRefusal()
    {
        const QString uuid = u"dup5-0"_qs;
        auto m = open(uuid);
        QSignalSpy asked(m.get(), &StationEditorModel::confirmRequested);
        QSignalSpy notices(m.get(), &StationEditorModel::notice);
        m->setText(u"name"_qs, u"edited"_qs);
        m->clear();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0][0].toString(), u"Clear override?"_qs);
        QCOMPARE(asked[0][1].toString(), u"The station goes back to exactly what upstream says (name, URLs, place, tags, visibility)."_qs);
        QCOMPARE(asked[0][2].toString(), u"Clear"_qs);
        QCOMPARE(server.requestsTo("/api/admin/stations/dup5-0/override").size(), 0);

        server.script("DELETE", "/api/admin/stations/dup5-0/override",
                      StandinResponse::json(R"({"error":"locked by another editor"})", 409));
        m->confirmClear();
        QVERIFY(m->busy() && !m->canSave() && !m->canClear());
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0][0].toString(), u"Clear failed: locked by another editor"_qs);
        QVERIFY(m->hasOverride());
        QCOMPARE(m->texts()[u"name"_qs].toString(), u"edited"_qs);
        QVERIFY(m->canSave() && m->canClear());

        m->confirmClear();
        QTRY_VERIFY(!m->busy());
        QTRY_VERIFY(!m->hasOverride() && m->seeded());
        QCOMPARE(m->texts()[u"name"_qs].toString(), QString());
        QCOMPARE(m->texts()[u"notes"_qs].toString(), QString());
        QCOMPARE(notices.size(), 1); // no notice for a clear that worked
        QVERIFY(!m->canClear());
    }

    // Reload throws the edits away for the refetched document; a new client's fetch (a token change)
    // updates what is shown and keeps the edits.
    void reloadRefillsButANewTokenDoesNot()
    {
        auto m = open(u"dup1-0"_qs);
        m->setText(u"city"_qs, u"Paris"_qs);
        providers->rebuild(); // what a new token does
        QTRY_COMPARE(m->status(), u"ready"_qs);
        QTest::qWait(100);
        QCOMPARE(m->texts()[u"city"_qs].toString(), u"Paris"_qs);
        QVERIFY(m->dirty());
        m->reload();
        QVERIFY(!m->canSave());
        QTRY_VERIFY(m->seeded());
        QCOMPARE(m->texts()[u"city"_qs].toString(), QString());
        QCOMPARE(m->texts()[u"name"_qs].toString(), u"KBAA Public Radio"_qs);
        QVERIFY(!m->dirty());
    }

    // A failed fetch replaces the page; Reload tries again.
    void failedFetch()
    {
        const QString uuid = u"t-failing"_qs;
        server.script("GET", "/api/admin/stations/t-failing", StandinResponse::json(R"({"error":"no such station"})", 404));
        auto m = open(uuid);
        QCOMPARE(m->status(), u"error"_qs);
        QCOMPARE(m->errorText(), u"Could not load station: no such station"_qs);
        server.script("GET", "/api/admin/stations/t-failing", StandinResponse::json(R"({"raw":{"name":"Back"}})"));
        m->reload();
        QTRY_COMPARE(m->status(), u"ready"_qs);
        QCOMPARE(m->title(), u"Back"_qs);
    }

    // A save that ends after the page has gone changes nothing there and crashes nothing; the next
    // page of the station reads the server's new state.
    void answersAfterThePageHasGone()
    {
        const QString uuid = u"dup2-1"_qs;
        auto m = open(uuid);
        m->setText(u"notes"_qs, u"late"_qs);
        server.script("PUT", "/api/admin/stations/dup2-1/override",
                      [] {
                          StandinResponse r = StandinResponse::json(R"({"override":{"notes":"late"}})");
                          r.delay = std::chrono::milliseconds(300);
                          return r;
                      }());
        m->save();
        m.reset();
        QTest::qWait(600);
        auto again = open(uuid);
        QCOMPARE(again->status(), u"ready"_qs);
        QVERIFY(!again->dirty());
    }

    // (The documents write "\/" for "/": moc reads two slashes in a raw string as a comment.)
    // Listen plays the served station (upstream when nothing is served) without a skip list; Stop
    // only while this station plays.
    void listenAndStop()
    {
        const QString uuid = serve(R"({"raw":{"stationuuid":"r","name":"Up","url":"http:\/\/127.0.0.1:9/up"},)"
                                   R"("effective":{"name":"Served","url":"http:\/\/127.0.0.1:9/a","url_resolved":"http:\/\/127.0.0.1:9/b","tags":"x"}})");
        auto m = open(uuid);
        QSignalSpy player(m.get(), &StationEditorModel::playerChanged);
        QCOMPARE(m->listenLabel(), u"Listen (effective URL)"_qs);
        m->listen();
        QCOMPARE(played.size(), 1);
        QCOMPARE(played[0].name, u"Served"_qs);
        QCOMPARE(played[0].urlResolved, u"http://127.0.0.1:9/b"_qs);
        QCOMPARE(played[0].stationUuid, uuid);
        playingUuid = u"someone-else"_qs;
        m->onPlayerChanged();
        QCOMPARE(player.size(), 1);
        QVERIFY(!m->listening());
        playingUuid = uuid;
        QVERIFY(m->listening());
        QCOMPARE(m->listenLabel(), u"Stop"_qs);
        m->listen();
        QCOMPARE(stops, 1);
        QCOMPARE(played.size(), 1);

        playingUuid.reset();
        auto upstream = open(serve(R"({"raw":{"stationuuid":"r","name":"Up","url":"http:\/\/127.0.0.1:9/up"},"effective":null})"));
        upstream->listen();
        QCOMPARE(played.size(), 2);
        QCOMPARE(played[1].name, u"Up"_qs);

        // A served object the player cannot read says so.
        auto odd = open(serve(R"({"effective":{"name":"N","bitrate":"high"}})"));
        QSignalSpy oddNotices(odd.get(), &StationEditorModel::notice);
        odd->listen();
        QCOMPARE(played.size(), 2);
        QCOMPARE(oddNotices.size(), 1);
        QVERIFY(oddNotices[0][0].toString().startsWith(u"Listen failed: "_qs));
    }
};

QTEST_GUILESS_MAIN(TestStationEditorRules)
#include "tst_station_editor_rules.moc"
