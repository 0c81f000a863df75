// The client configuration editor's rules: paths into the document with pruning, what each field kind
// stores, the Raw JSON tab, loading and saving against the stand-in, and that a saved document is what
// "/api/config" serves next and what this app applies at once. Numbers go back as they came: whole
// reals stay reals and nothing gains a digit.
#include "app/Container.h"
#include "core/Json.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/admin/ClientConfigDocument.h"
#include "providers/admin/ClientConfigModel.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "quillon/providers/Quillon.h"

#include "StandinAdmin.h"
#include "StandinRoutes.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::StringLiterals;

namespace {

const QString kAdmin = u"admin-token"_s;
const QByteArray kConfigPath = "/api/config";
const QByteArray kAdminConfigPath = "/api/admin/config";

QByteArray written(const QJsonObject &doc) { return json::Value(QJsonValue(doc)).toJson(); }

// A missing value: the key is removed.
const QByteArray kRemove = "<remove>";

} // namespace

class TestClientConfig : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinConfig> store;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QObject> owner;

    // "/api/config" and the admin routes on one store holding `document`.
    void serve(const QByteArray &document)
    {
        store = installConfigRoutes(server, document);
        AdminOptions options;
        options.config = store;
        options.heldCandidates = 1;
        options.pendingGroups = 1;
        installAdminRoutes(server, options);
    }
    ClientConfigModel *open(const QByteArray &document = {})
    {
        if (!document.isEmpty())
            serve(document);
        if (!container) {
            ContainerOverrides o;
            o.apiBaseUrl = server.baseUrl();
            o.preferences = std::make_shared<Preferences>(dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u".ini"_s));
            o.secureStore = std::make_shared<InMemorySecureStore>();
            o.appVersionLoader = []() -> QCoro::Task<QString> { co_return u"1.4.0"_s; };
            o.audioOutput = u"null"_s;
            container = std::make_unique<Container>(std::move(o));
            container->quillon().store().setOidcTokens(kAdmin, QDateTime::currentDateTime().addSecs(3600), std::nullopt);
        }
        owner = std::make_unique<QObject>();
        auto *model = qobject_cast<ClientConfigModel *>(container->beginClientConfig(owner.get()));
        if (model && !QTest::qWaitFor([model] { return !model->loading(); }, 5000))
            return nullptr;
        return model;
    }
    QList<RecordedRequest> puts() const
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requestsTo(kAdminConfigPath))
            if (r.method == "PUT")
                out.append(r);
        return out;
    }
    // The notices a model shows, in order.
    static QStringList notices(const QSignalSpy &spy)
    {
        QStringList out;
        for (const QList<QVariant> &args : spy)
            out.append(args.at(0).toString());
        return out;
    }
    bool saved(ClientConfigModel *model)
    {
        model->save();
        return QTest::qWaitFor([model] { return !model->saving(); }, 5000);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(server.start()); }
    void init()
    {
        server.clearRequests();
        server.clearScripts();
        serve(R"({"schemaVersion":1,"ttlSeconds":900})");
    }
    void cleanup()
    {
        owner.reset();
        container.reset();
    }

    // ---- the document

    // Who saved last and when: the server's own text of the moment, unchanged.
    void lastSavedLine_data()
    {
        QTest::addColumn<QByteArray>("meta");
        QTest::addColumn<QString>("line");
        QTest::newRow("a moment") << QByteArray(R"({"updatedAt":"2026-12-17T04:17:00.000Z","updatedBy":"ada"})")
                                  << u"Last saved 2026-12-17T04:17:00.000Z by ada"_s;
        QTest::newRow("not a moment") << QByteArray(R"({"updatedAt":"yesterday","updatedBy":"ada"})")
                                      << u"Last saved yesterday by ada"_s;
        QTest::newRow("neither") << QByteArray("{}") << u"Last saved null by ?"_s;
    }
    void lastSavedLine()
    {
        QFETCH(QByteArray, meta);
        QFETCH(QString, line);
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(clientconfig::metaLine(QJsonDocument::fromJson(meta).object()), line);
        QLocale::setDefault(before);
    }

    void setDocPath_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("path");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("a flag turned off") << "{}"_ba << QStringList{u"flags"_s, u"podcasts"_s} << "false"_ba
                                           << R"({"flags":{"podcasts":false}})"_ba;
        QTest::newRow("the only flag turned on again") << R"({"flags":{"podcasts":false},"ttlSeconds":900})"_ba
                                                       << QStringList{u"flags"_s, u"podcasts"_s} << kRemove
                                                       << R"({"ttlSeconds":900})"_ba;
        QTest::newRow("one of two flags on again") << R"({"flags":{"alarms":false,"podcasts":false}})"_ba
                                                   << QStringList{u"flags"_s, u"podcasts"_s} << kRemove
                                                   << R"({"flags":{"alarms":false}})"_ba;
        QTest::newRow("the only token emptied") << R"({"theme":{"tokens":{"accent":"#FFFFFF"}}})"_ba
                                                << QStringList{u"theme"_s, u"tokens"_s, u"accent"_s} << kRemove << "{}"_ba;
        QTest::newRow("the theme keeps its other parts") << R"({"theme":{"light":{"ink":"#000000"},"tokens":{"accent":"#FFFFFF"}}})"_ba
                                                         << QStringList{u"theme"_s, u"tokens"_s, u"accent"_s} << kRemove
                                                         << R"({"theme":{"light":{"ink":"#000000"}}})"_ba;
        QTest::newRow("a string theme becomes an object") << R"({"theme":"dark"})"_ba
                                                          << QStringList{u"theme"_s, u"tokens"_s, u"accent"_s} << R"("#123456")"_ba
                                                          << R"({"theme":{"tokens":{"accent":"#123456"}}})"_ba;
        QTest::newRow("a copy key is one key") << "{}"_ba << QStringList{u"copy"_s, u"about.tagline"_s} << R"("Hi")"_ba
                                               << R"({"copy":{"about.tagline":"Hi"}})"_ba;
        QTest::newRow("removing what is not there adds nothing") << R"({"a":1})"_ba << QStringList{u"x"_s, u"y"_s, u"z"_s}
                                                                 << kRemove << R"({"a":1})"_ba;
        QTest::newRow("a top-level key") << R"({"ttlSeconds":900})"_ba << QStringList{u"ttlSeconds"_s} << kRemove << "{}"_ba;
        QTest::newRow("an empty list is no empty object")
            << R"({"nav":{"browseSections":[],"drawer":["radio"]},"overrides":[{"lat":40.0}],"schemaVersion":1})"_ba
            << QStringList{u"nav"_s, u"drawer"_s} << kRemove
            << R"({"nav":{"browseSections":[]},"overrides":[{"lat":40.0}],"schemaVersion":1})"_ba;
        QTest::newRow("a number under a list is replaced") << R"({"nav":["x"]})"_ba << QStringList{u"nav"_s, u"homeTabs"_s}
                                                           << R"(["browse"])"_ba << R"({"nav":{"homeTabs":["browse"]}})"_ba;
    }
    void setDocPath()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, path);
        QFETCH(QByteArray, value);
        QFETCH(QByteArray, after);
        QJsonObject doc = json::parseObject(before);
        clientconfig::setDocPath(doc, path, value == kRemove ? std::nullopt : std::optional(json::parseValue(value)));
        QCOMPARE(written(doc), after);
    }

    // ---- the form's fields

    // What typing into each kind of field stores, through the rows of a loaded editor.
    void fieldEdits_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("after");
        const QByteArray ttl = R"({"ttlSeconds":900})";
        QTest::newRow("an integer") << ttl << u"ttlSeconds"_s << u"12"_s << R"({"ttlSeconds":12})"_ba;
        QTest::newRow("a decimal") << "{}"_ba << u"theme.tokens.radius"_s << u"2.5"_s << R"({"theme":{"tokens":{"radius":2.5}}})"_ba;
        QTest::newRow("a whole decimal stays a real") << ttl << u"ttlSeconds"_s << u" 40.0 "_s << R"({"ttlSeconds":40.0})"_ba;
        QTest::newRow("an exponent") << ttl << u"ttlSeconds"_s << u"-1e3"_s << R"({"ttlSeconds":-1000.0})"_ba;
        QTest::newRow("a unit is a string") << "{}"_ba << u"theme.tokens.radius"_s << u"12px"_s
                                            << R"({"theme":{"tokens":{"radius":"12px"}}})"_ba;
        QTest::newRow("nan is no number") << ttl << u"ttlSeconds"_s << u" nan "_s << R"({"ttlSeconds":"nan"})"_ba;
        QTest::newRow("inf is no number") << ttl << u"ttlSeconds"_s << u"inf"_s << R"({"ttlSeconds":"inf"})"_ba;
        QTest::newRow("-Infinity is no number") << ttl << u"ttlSeconds"_s << u"-Infinity"_s << R"({"ttlSeconds":"-Infinity"})"_ba;
        QTest::newRow("a decimal comma is no number") << ttl << u"ttlSeconds"_s << u"1,5"_s << R"({"ttlSeconds":"1,5"})"_ba;
        QTest::newRow("blanks remove the number") << ttl << u"ttlSeconds"_s << u"   "_s << "{}"_ba;
        QTest::newRow("a weight") << "{}"_ba << u"theme.font.weights.body"_s << u"600"_s
                                  << R"({"theme":{"font":{"weights":{"body":600}}}})"_ba;
        QTest::newRow("ids in typed order, duplicates kept") << "{}"_ba << u"nav.homeTabs"_s << u"browse, , recordings, browse"_s
                                                             << R"({"nav":{"homeTabs":["browse","recordings","browse"]}})"_ba;
        QTest::newRow("only commas remove the list") << R"({"nav":{"drawer":["radio"]}})"_ba << u"nav.drawer"_s << u" , ,"_s << "{}"_ba;
        QTest::newRow("text is trimmed") << "{}"_ba << u"copy.about.tagline"_s << u"  Hello  "_s
                                         << R"({"copy":{"about.tagline":"Hello"}})"_ba;
        QTest::newRow("emptied text goes with its objects") << R"({"version":{"storeUrl":{"linux":"https://a.example"}}})"_ba
                                                            << u"version.storeUrl.linux"_s << u""_s << "{}"_ba;
        QTest::newRow("a colour is stored as typed") << R"({"theme":"dark"})"_ba << u"theme.dark.ink"_s << u"#ABC"_s
                                                     << R"({"theme":{"dark":{"ink":"#ABC"}}})"_ba;
    }
    void fieldEdits()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, key);
        QFETCH(QString, typed);
        QFETCH(QByteArray, after);
        ClientConfigModel *model = open(before);
        QVERIFY(model && model->document());
        QVERIFY(!model->dirty());
        ClientConfigRow *row = model->row(key);
        QVERIFY2(row, qPrintable(key));
        row->edit(typed);
        QCOMPARE(written(*model->document()), after);
        QVERIFY(model->dirty());
        QCOMPARE(model->saveLabel(), u"Save"_s);
        QCOMPARE(row->text(), typed); // kept as typed, not refilled
    }

    // Off stores false, on removes the flag; the switch reads false only.
    void flagSwitches()
    {
        ClientConfigModel *model = open(R"({"flags":{"alarms":false,"podcasts":true}})");
        QVERIFY(model);
        QVERIFY(model->row(u"flags.podcasts"_s)->checked());
        QVERIFY(!model->row(u"flags.alarms"_s)->checked());
        QVERIFY(model->row(u"flags.uploads"_s)->checked());
        model->row(u"flags.uploads"_s)->toggle(false);
        QCOMPARE(written(*model->document()), R"({"flags":{"alarms":false,"podcasts":true,"uploads":false}})"_ba);
        QVERIFY(!model->row(u"flags.uploads"_s)->checked());
        model->row(u"flags.uploads"_s)->toggle(true);
        model->row(u"flags.podcasts"_s)->toggle(true);
        model->row(u"flags.alarms"_s)->toggle(true);
        QCOMPARE(written(*model->document()), "{}"_ba);
        QStringList order;
        for (ClientConfigRow *r : model->rows())
            if (r->kind() == u"flag")
                order.append(r->label());
        QCOMPARE(order, (QStringList{u"podcasts"_s, u"recordings"_s, u"liveRecording"_s, u"scheduledRecordings"_s,
                                     u"micRecording"_s, u"uploads"_s, u"alarms"_s, u"sonosCast"_s, u"hlsPrefetch"_s,
                                     u"remoteControl"_s}));
    }

    // A load fills every field from the document: numbers as the document writes them, lists joined,
    // values under a non-object empty; the notes count the document's lists.
    void fieldsFromTheDocument()
    {
        ClientConfigModel *model = open(
            R"({"copy":{"about.tagline":"Radio!"},"nav":{"browseSections":[{"kind":"topVoted"}],"homeTabs":["browse","radio"]},)"
            R"("overrides":[1,2,3],"theme":{"light":"x","tokens":{"accent":"#ABC","accent2":"#12345678","borderWidth":2.5,"radius":40.0}},)"
            R"("ttlSeconds":9007199254740993})");
        QVERIFY(model);
        QCOMPARE(model->row(u"ttlSeconds"_s)->text(), u"9007199254740993"_s);
        QCOMPARE(model->row(u"theme.tokens.radius"_s)->text(), u"40.0"_s);
        QCOMPARE(model->row(u"theme.tokens.borderWidth"_s)->text(), u"2.5"_s);
        QCOMPARE(model->row(u"nav.homeTabs"_s)->text(), u"browse, radio"_s);
        QCOMPARE(model->row(u"nav.drawer"_s)->text(), QString());
        QCOMPARE(model->row(u"theme.light.ink"_s)->text(), QString());
        QCOMPARE(model->row(u"copy.about.tagline"_s)->text(), u"Radio!"_s);
        QCOMPARE(model->overridesLine(), u"Overrides (3) are edited on the Raw JSON tab."_s);
        QCOMPARE(model->metaLine(), u"Never saved — clients run on compiled defaults."_s);
        QCOMPARE(model->saveLabel(), u"Saved"_s);
        QVERIFY(model->canSave()); // an unchanged document may be saved
        QString browse;
        for (ClientConfigRow *r : model->rows())
            if (r->kind() == u"note" && r->note().startsWith(u"Browse sections"))
                browse = r->note();
        QVERIFY(browse.startsWith(u"Browse sections (1) are edited on the Raw JSON tab: [{\"kind\""_s));

        // Hints show the compiled values.
        QCOMPARE(model->row(u"theme.tokens.accent"_s)->hint(), u"#FFFFD54F"_s);
        QCOMPARE(model->row(u"theme.dark.paper"_s)->hint(), u"#FF1B1B1F"_s);
        QCOMPARE(model->row(u"theme.tokens.borderWidth"_s)->hint(), u"2.5"_s);
        QCOMPARE(model->row(u"theme.tokens.shadowOffset"_s)->hint(), u"3"_s);
        QCOMPARE(model->row(u"theme.tokens.radiusLarge"_s)->label(), u"radiusLarge (0.0–60.0)"_s);
        QCOMPARE(model->row(u"version.storeUrl.ios"_s)->hint(), u"—"_s);
        QCOMPARE(model->row(u"copy.about.notice"_s)->hint(), u"(empty by default)"_s);
        QVERIFY(model->row(u"copy.about.notice"_s)->multiline());
        QCOMPARE(model->row(u"links.support"_s)->hint(), u"(hidden by default)"_s);
        QCOMPARE(model->row(u"nav.drawer"_s)->hint(), u"radio, podcasts, settings, about"_s);

        // Swatches: a colour that does not parse shows the compiled one.
        ClientConfigRow *accent = model->row(u"theme.tokens.accent"_s);
        QVERIFY(!accent->swatchServed());
        QCOMPARE(accent->swatchTip(), u"Compiled default"_s);
        QCOMPARE(accent->swatchColor().rgba(), 0xFFFFD54Fu);
        ClientConfigRow *accent2 = model->row(u"theme.tokens.accent2"_s);
        QVERIFY(accent2->swatchServed());
        QCOMPARE(accent2->swatchTip(), u"Served value"_s);
        QCOMPARE(accent2->swatchColor().rgba(), 0x12345678u);
        QSignalSpy swatch(accent, &ClientConfigRow::swatchChanged);
        accent->edit(u" #123456 "_s);
        QCOMPARE(swatch.size(), 1);
        QVERIFY(accent->swatchServed());
        QCOMPARE(accent->swatchColor().rgba(), 0xFF123456u);
    }

    // ---- Raw JSON

    void rawJson()
    {
        ClientConfigModel *model = open(R"({"flags":{"podcasts":false},"schemaVersion":1,"ttlSeconds":900})");
        QVERIFY(model);
        QSignalSpy notice(model, &ClientConfigModel::notice);
        model->row(u"ttlSeconds"_s)->edit(u"1200"_s);
        model->selectTab(1);
        QCOMPARE(model->tab(), 1);
        QCOMPARE(model->rawText(), u"{\n  \"flags\": {\n    \"podcasts\": false\n  },\n  \"schemaVersion\": 1,\n  \"ttlSeconds\": 1200\n}"_s);

        // Not an object: refused, the tab stays and so does the typed text.
        for (const QString &typed : {u"[1, 2]"_s, u"  42 "_s, u"\"text\""_s}) {
            notice.clear();
            model->editRaw(typed);
            model->selectTab(0);
            QCOMPARE(model->tab(), 1);
            QCOMPARE(notices(notice), QStringList{u"Raw JSON: top level must be an object"_s});
            QCOMPARE(model->rawText(), typed);
            QCOMPARE(written(*model->document()), R"({"flags":{"podcasts":false},"schemaVersion":1,"ttlSeconds":1200})"_ba);
        }

        // Not JSON, then Save: nothing is sent and the text stays as typed.
        notice.clear();
        model->editRaw(u"{\"ttlSeconds\": 60,"_s);
        model->save();
        QCOMPARE(notice.size(), 1);
        QVERIFY2(notices(notice).first().startsWith(u"Raw JSON: Invalid JSON: "_s), qPrintable(notices(notice).first()));
        QVERIFY(!model->saving());
        QCOMPARE(puts().size(), 0);
        QCOMPARE(model->rawText(), u"{\"ttlSeconds\": 60,"_s);

        // A good text becomes the document and every field is refilled from it, removed keys emptied.
        notice.clear();
        model->editRaw(u"{\"schemaVersion\": 1, \"theme\": {\"tokens\": {\"radius\": 40.0}}, \"nav\": {\"drawer\": [\"about\"]}}"_s);
        model->selectTab(0);
        QCOMPARE(model->tab(), 0);
        QCOMPARE(notice.size(), 0);
        QCOMPARE(written(*model->document()), R"({"nav":{"drawer":["about"]},"schemaVersion":1,"theme":{"tokens":{"radius":40.0}}})"_ba);
        QCOMPARE(model->row(u"ttlSeconds"_s)->text(), QString());
        QVERIFY(model->row(u"flags.podcasts"_s)->checked());
        QCOMPARE(model->row(u"theme.tokens.radius"_s)->text(), u"40.0"_s);
        QCOMPARE(model->row(u"nav.drawer"_s)->text(), u"about"_s);
        model->selectTab(1);
        QVERIFY(model->rawText().contains(u"\"radius\": 40.0"_s));
    }

    // Switching tabs without an edit neither makes the Raw JSON text again nor reads it back into the
    // document; an edit on either side is carried over at the next switch.
    void tabSwitchesWithoutEditsRebuildNothing()
    {
        ClientConfigModel *model = open(R"({"schemaVersion":1,"ttlSeconds":900})");
        QVERIFY(model);
        ClientConfigRow *ttl = model->row(u"ttlSeconds"_s);
        QSignalSpy rawRefills(model, &ClientConfigModel::rawRefilled);
        QSignalSpy fieldRefills(ttl, &ClientConfigRow::refilled);
        for (int i = 0; i < 3; ++i) {
            model->selectTab(1);
            model->selectTab(0);
        }
        QCOMPARE(rawRefills.size(), 1);
        QCOMPARE(fieldRefills.size(), 0);
        QVERIFY(!model->dirty());

        ttl->edit(u"1200"_s);
        model->selectTab(1);
        QCOMPARE(rawRefills.size(), 2);
        QVERIFY(model->rawText().contains(u"\"ttlSeconds\": 1200"_s));
        model->editRaw(u"{\"schemaVersion\": 1, \"ttlSeconds\": 60}"_s);
        model->selectTab(0);
        QCOMPARE(fieldRefills.size(), 1);
        QCOMPARE(ttl->text(), u"60"_s);
        model->selectTab(1);
        QCOMPARE(rawRefills.size(), 3); // the typed text comes back in the document's own form
        QCOMPARE(model->rawText(), u"{\n  \"schemaVersion\": 1,\n  \"ttlSeconds\": 60\n}"_s);
    }

    // A large document's Raw JSON text is made on a worker: the tab shows at once and waits for it,
    // takes no typing meanwhile, and a text made from a document edited since is dropped. Up to the
    // limit (every member and item at any depth counted) it is made in place.
    void theRawTextOfALargeDocumentIsMadeOffTheUiThread_data()
    {
        QTest::addColumn<qsizetype>("values");
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("at the limit") << ClientConfigModel::kLargeDocumentValues << false;
        QTest::newRow("one more") << ClientConfigModel::kLargeDocumentValues + 1 << true;
    }
    void theRawTextOfALargeDocumentIsMadeOffTheUiThread()
    {
        QFETCH(qsizetype, values);
        QFETCH(bool, onWorker);
        // schemaVersion, extra and its members, each list counting with its two items.
        QJsonObject extra;
        for (qsizetype i = 0; i < values - 2; ++i) {
            if (i % 3 == 0 && i + 3 <= values - 2) {
                extra.insert(u"key%1"_s.arg(i), QJsonArray{int(i), u"v"_s});
                i += 2;
            } else {
                extra.insert(u"key%1"_s.arg(i), u"value %1"_s.arg(i));
            }
        }
        const QJsonObject doc{{u"schemaVersion"_s, 1}, {u"extra"_s, extra}};
        ClientConfigModel *model = open(written(doc));
        QVERIFY(model);
        QSignalSpy rawRefills(model, &ClientConfigModel::rawRefilled);

        model->selectTab(1);
        QCOMPARE(model->tab(), 1);
        QCOMPARE(model->rawBuilding(), onWorker);
        QCOMPARE(rawRefills.size(), onWorker ? 0 : 1);
        if (!onWorker) {
            QCOMPARE(model->rawText(), clientconfig::pretty(doc));
            return;
        }
        model->editRaw(u"{}"_s);
        QVERIFY(!model->dirty());
        QTRY_VERIFY(!model->rawBuilding());
        QCOMPARE(rawRefills.size(), 1);
        QCOMPARE(model->rawText(), clientconfig::pretty(doc));

        // Edited on the form while its text is being made: that text is never shown.
        model->selectTab(0);
        model->row(u"ttlSeconds"_s)->edit(u"1200"_s);
        model->selectTab(1);
        QVERIFY(model->rawBuilding());
        model->selectTab(0);
        model->row(u"ttlSeconds"_s)->edit(u"1300"_s);
        QVERIFY(!model->rawBuilding());
        model->selectTab(1);
        QTRY_VERIFY(!model->rawBuilding());
        QTest::qWait(50); // room for the dropped text to arrive
        QVERIFY(model->rawText().contains(u"\"ttlSeconds\": 1300"_s));
        QCOMPARE(model->rawText(), clientconfig::pretty(*model->document()));
    }

    // Raw JSON applied by Save goes out as typed, reals included.
    void rawJsonSavedFromItsTab()
    {
        ClientConfigModel *model = open();
        QVERIFY(model);
        model->selectTab(1);
        model->editRaw(u"{\"geo\": {\"lat\": 40.0, \"lng\": -73.985428}, \"schemaVersion\": 1}"_s);
        QVERIFY(saved(model));
        QCOMPARE(puts().size(), 1);
        QCOMPARE(puts().first().body, R"({"geo":{"lat":40.0,"lng":-73.985428},"schemaVersion":1})"_ba);
        QCOMPARE(model->tab(), 1);
        QVERIFY(model->rawText().contains(u"\"lat\": 40.0"_s));
    }

    // ---- loading and saving

    // The PUT body is the loaded document with only the edited path changed: reals, large integers and
    // parts the form has no field for go back exactly; "/api/config" then serves what was saved, and
    // this app's own configuration applies it at once.
    void saveRoundTrip()
    {
        const QByteArray loaded =
            R"({"flags":{"podcasts":false},"nav":{"browseSections":[{"kind":"tag","source":"jazz"}]},)"
            R"("overrides":[{"geo":{"lat":40.0,"lng":-73.985428},"id":9007199254740993,"weight":2.5}],"schemaVersion":1,)"
            R"("theme":{"font":{"titleFamily":"Goblin"},"tokens":{"borderWidth":2.5,"radius":40.0}},"ttlSeconds":900,)"
            R"("unknown":{"big":123456789012345678,"tiny":1e-7,"whole":-12.0}})";
        ClientConfigModel *model = open(loaded);
        QVERIFY(model);
        QCOMPARE(container->remoteConfig().state().flag(u"podcasts"_s), true); // not fetched yet
        model->row(u"flags.uploads"_s)->toggle(false);
        QSignalSpy notice(model, &ClientConfigModel::notice);
        server.clearRequests();
        QVERIFY(saved(model));
        QCOMPARE(notices(notice), QStringList{u"Config saved"_s});
        QCOMPARE(notice.first().at(1).toInt(), 4000);
        QVERIFY(!model->dirty());
        QCOMPARE(model->saveLabel(), u"Saved"_s);

        QByteArray expected = loaded;
        expected.replace(R"({"podcasts":false})", R"({"podcasts":false,"uploads":false})");
        expected.replace("\"tiny\":1e-7", "\"tiny\":1e-07"); // Qt's shortest form of the same number
        QCOMPARE(puts().size(), 1);
        QCOMPARE(puts().first().body, expected);
        QCOMPARE(puts().first().header("Content-Type").value_or(QByteArray()), "application/json"_ba);

        // The app fetched its configuration after the save, with its headers, and applies it.
        const QList<RecordedRequest> fetches = server.requestsTo(kConfigPath);
        QCOMPARE(fetches.size(), 1);
        QVERIFY(fetches.first().header("X-App-Version"));
        QVERIFY(fetches.first().header("X-App-Platform"));
        QCOMPARE(container->remoteConfig().state().flag(u"uploads"_s), false);
        QCOMPARE(container->remoteConfig().state().flag(u"podcasts"_s), false);

        // What every client reads next is the saved document, byte for byte.
        QNetworkAccessManager nam;
        QNetworkRequest get(QUrl(server.baseUrl() + u"/api/config"_s));
        get.setRawHeader("X-App-Version", "1.4.0");
        get.setRawHeader("X-App-Platform", "linux");
        std::unique_ptr<QNetworkReply> reply(nam.get(get));
        QTRY_VERIFY(reply->isFinished());
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->readAll(), expected);

        // The answer's meta replaces the never-saved line; the fields came back from the answer.
        QVERIFY2(model->metaLine().startsWith(u"Last saved 20"_s),
                 qPrintable(model->metaLine()));
        QVERIFY(model->metaLine().endsWith(u" by admin"_s));
        QVERIFY(!model->row(u"flags.uploads"_s)->checked());
        QCOMPARE(model->row(u"theme.tokens.radius"_s)->text(), u"40.0"_s);

        // A second save of the unchanged document sends the same bytes again.
        QVERIFY(saved(model));
        QCOMPARE(puts().size(), 2);
        QCOMPARE(puts().last().body, expected);
    }

    // An answer without a document is a failed load, never an empty working copy; a failed reload
    // keeps the document of the last good load for Save.
    void loadFailures()
    {
        server.script("GET", kAdminConfigPath, StandinResponse::json(R"({"schemaVersion":1,"ttlSeconds":900})"), 1);
        ClientConfigModel *model = open();
        QVERIFY(model);
        QCOMPARE(model->errorText(), u"Could not load config: FormatException: the answer holds no \"doc\" object"_s);
        QVERIFY(!model->hasDocument());
        QVERIFY(!model->canSave());
        model->save();
        QCOMPARE(puts().size(), 0);

        server.script("GET", kAdminConfigPath, StandinResponse::json(R"({"doc":[],"meta":null})"), 1);
        model->load();
        QTRY_VERIFY(!model->loading());
        QVERIFY(!model->hasDocument());
        QVERIFY(model->errorText().startsWith(u"Could not load config: FormatException"_s));

        model->load(); // Retry
        QTRY_VERIFY(!model->loading());
        QCOMPARE(model->errorText(), QString());
        QVERIFY(model->hasDocument());
        model->row(u"ttlSeconds"_s)->edit(u"120"_s);

        server.script("GET", kAdminConfigPath, StandinResponse::json(R"({"error":"maintenance"})", 503), 1);
        model->answerReload(u"reload"_s);
        QTRY_VERIFY(!model->loading());
        QCOMPARE(model->errorText(), u"Could not load config: maintenance"_s);
        QVERIFY(model->hasDocument());
        QVERIFY(model->canSave());
        QCOMPARE(written(*model->document()), R"({"schemaVersion":1,"ttlSeconds":120})"_ba);
    }

    // Reload replaces nothing unsaved without asking first.
    void reloadAsksFirst()
    {
        ClientConfigModel *model = open();
        QVERIFY(model);
        QSignalSpy asked(model, &ClientConfigModel::reloadConfirmationRequested);
        server.clearRequests();
        model->reload();
        QTRY_COMPARE(server.requestsTo(kAdminConfigPath).size(), 1);
        QTRY_VERIFY(!model->loading());
        QCOMPARE(asked.size(), 0);

        model->row(u"copy.about.tagline"_s)->edit(u"Edited"_s);
        model->reload();
        QCOMPARE(asked.size(), 1);
        QTest::qWait(100);
        QCOMPARE(server.requestsTo(kAdminConfigPath).size(), 1);
        model->answerReload(QString()); // dismissed
        model->answerReload(u"cancel"_s);
        QTest::qWait(100);
        QCOMPARE(server.requestsTo(kAdminConfigPath).size(), 1);
        QVERIFY(model->dirty());

        model->answerReload(u"reload"_s);
        QTRY_VERIFY(!model->loading());
        QCOMPARE(server.requestsTo(kAdminConfigPath).size(), 2);
        QVERIFY(!model->dirty());
        QCOMPARE(model->row(u"copy.about.tagline"_s)->text(), QString());
        QCOMPARE(written(*model->document()), R"({"schemaVersion":1,"ttlSeconds":900})"_ba);
    }

    // Refusals show the server's words; the working copy and the unsaved state stay.
    void saveFailures_data()
    {
        QTest::addColumn<QByteArray>("script"); // empty: the stand-in's own checks answer
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("durationMs");
        QTest::newRow("the server's own check") << QByteArray() << 0 << u"Rejected: ttlSeconds must be a number"_s << 8000;
        QTest::newRow("500 with an error") << R"({"error":"database is read-only"})"_ba << 500 << u"database is read-only"_s << 8000;
        QTest::newRow("400 without an error") << "oops"_ba << 400 << u"Rejected: HTTP 400"_s << 8000;
        QTest::newRow("502 without a body") << "-"_ba << 502 << u"HTTP 502"_s << 8000;
    }
    void saveFailures()
    {
        QFETCH(QByteArray, script);
        QFETCH(int, status);
        QFETCH(QString, shown);
        QFETCH(int, durationMs);
        ClientConfigModel *model = open();
        QVERIFY(model);
        model->row(u"ttlSeconds"_s)->edit(u"soon"_s);
        if (!script.isEmpty())
            server.script("PUT", kAdminConfigPath,
                          script == "-" ? StandinResponse::empty(status) : StandinResponse::json(script, status), 1);
        QSignalSpy notice(model, &ClientConfigModel::notice);
        QVERIFY(saved(model));
        QCOMPARE(notices(notice), QStringList{shown});
        QCOMPARE(notice.first().at(1).toInt(), durationMs);
        QVERIFY(model->dirty());
        QCOMPARE(written(*model->document()), R"({"schemaVersion":1,"ttlSeconds":"soon"})"_ba);
        QCOMPARE(model->row(u"ttlSeconds"_s)->text(), u"soon"_s);
        QCOMPARE(store->document(), R"({"schemaVersion":1,"ttlSeconds":900})"_ba);
    }

    // A stored document is saved, whatever else the answer says: edits typed while the save ran stay
    // (unsaved), a success answer without a "doc" keeps the working copy that was sent, and the error
    // of an earlier failed load goes.
    void successfulSaves_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("edits while saving") << u"edits"_s;
        QTest::newRow("an answer without a document") << u"no doc"_s;
        QTest::newRow("after a failed reload") << u"load error"_s;
    }
    void successfulSaves()
    {
        QFETCH(QString, kind);
        ClientConfigModel *model = open();
        QVERIFY(model);
        model->row(u"ttlSeconds"_s)->edit(u"300"_s);
        if (kind == u"load error") {
            server.script("GET", kAdminConfigPath, StandinResponse::json(R"({"error":"maintenance"})", 503), 1);
            model->answerReload(u"reload"_s);
            QTRY_VERIFY(!model->loading());
            QCOMPARE(model->errorText(), u"Could not load config: maintenance"_s);
        }
        StandinResponse answer = StandinResponse::json(
            kind == u"no doc" ? R"({"ok":true})"_ba
                              : R"({"doc":{"schemaVersion":1,"ttlSeconds":300},"meta":{"updatedAt":"2026-12-17T05:17:00Z","updatedBy":"ada"}})"_ba);
        answer.delay = std::chrono::milliseconds(300);
        server.script("PUT", kAdminConfigPath, answer, 1);
        QSignalSpy notice(model, &ClientConfigModel::notice);
        model->save();
        QVERIFY(model->saving());
        if (kind == u"edits") {
            model->row(u"ttlSeconds"_s)->edit(u"450"_s);
            model->row(u"copy.about.tagline"_s)->edit(u"Typed meanwhile"_s);
        }
        QTRY_VERIFY(!model->saving());
        QCOMPARE(notices(notice), QStringList{u"Config saved"_s});
        QCOMPARE(puts().size(), 1);
        QCOMPARE(puts().first().body, R"({"schemaVersion":1,"ttlSeconds":300})"_ba);
        QCOMPARE(model->errorText(), QString());
        if (kind == u"edits") {
            QVERIFY(model->dirty());
            QCOMPARE(model->saveLabel(), u"Save"_s);
            QCOMPARE(model->row(u"ttlSeconds"_s)->text(), u"450"_s);
            QCOMPARE(model->row(u"copy.about.tagline"_s)->text(), u"Typed meanwhile"_s);
            QCOMPARE(model->document()->value(u"ttlSeconds").toInt(), 450);
            QVERIFY(model->metaLine().endsWith(u" by ada"_s)); // the answer's meta still counts
        } else {
            QVERIFY(!model->dirty());
            QCOMPARE(model->saveLabel(), u"Saved"_s);
            QCOMPARE(model->row(u"ttlSeconds"_s)->text(), u"300"_s);
            QCOMPARE(written(*model->document()), R"({"schemaVersion":1,"ttlSeconds":300})"_ba);
        }
    }

    // A late answer for a page that went changes nothing and nothing crashes.
    void pageGoneDuringSave()
    {
        ClientConfigModel *model = open();
        QVERIFY(model);
        model->row(u"ttlSeconds"_s)->edit(u"300"_s);
        StandinResponse slow = StandinResponse::json(store->answer());
        slow.delay = std::chrono::milliseconds(300);
        server.script("PUT", kAdminConfigPath, slow, 1);
        model->save();
        owner.reset(); // the page closes
        QTRY_COMPARE(puts().size(), 1);
        // This app still fetches its configuration again.
        QTRY_COMPARE(server.requestsTo(kConfigPath).size(), 1);
        QTRY_VERIFY(!container->remoteConfig().isRefreshing());
        QTest::qWait(50);
        QCOMPARE(puts().first().body, R"({"schemaVersion":1,"ttlSeconds":300})"_ba);
    }
};

QTEST_MAIN(TestClientConfig)
#include "tst_client_config.moc"
