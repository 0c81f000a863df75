// The station inspector and override editor in the real Main.qml over a container against the
// stand-in's admin routes: an override edited from the keyboard and saved, a refused save, clearing
// with its question; the ways in (the station detail screen for administrators only, the candidate
// queue's "e" and "Edit station"). Run again on a real X server (Xvfb), it saves screenshots of the
// editor with the comparison table in both themes.
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "models/RadioStation.h"
#include "platform/SecureStore.h"
#include "providers/admin/AdminProviders.h"
#include "providers/admin/CandidateQueueModel.h"
#include "providers/admin/StationEditorModel.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "quillon/providers/Quillon.h"
#include "theme/AppTheme.h"

#include "AppWindow.h"
#include "KeyboardWalk.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinCatalogue.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QRegularExpression>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {
const QByteArray kConfig = R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false}})";
const QString kAdmin = QStringLiteral("admin-token");
} // namespace

class TestStationEditorScreen : public QObject, AppWindowItems
{
    Q_OBJECT

    StandinServer server;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;

    QuillonNotifier &account() { return container->quillon().store(); }
    void signIn(const QString &token)
    {
        signInAs(account(), token);
    }
    void start(const QString &token, bool waitForCheck = true)
    {
        container = appWindowContainer(server.baseUrl(), dir);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = openAppWindow(*engine, *container);
        QVERIFY(window);
        if (!token.isEmpty()) {
            signIn(token);
            if (waitForCheck)
                QTRY_VERIFY(!container->adminAccess().loading());
        }
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void push(const QString &screen, const QVariantMap &properties)
    {
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "push", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, screen),
                                          Q_ARG(QVariant, QVariant(properties))));
    }
    void openEditor(const QString &uuid)
    {
        push(u"admin/StationEditorScreen"_qs, {{u"uuid"_qs, uuid}});
        QTRY_COMPARE(top()->objectName(), u"stationEditorScreen"_qs);
        QTRY_VERIFY(shown(u"stationEditorForm"_qs));
    }
    StationEditorModel *editor()
    {
        QQuickItem *body = shown(u"stationEditorBody"_qs);
        return body ? body->property("model").value<StationEditorModel *>() : nullptr;
    }
    // Types into a field as a user would: focus, then keys.
    void type(const QString &name, const QString &text)
    {
        QQuickItem *field = shown(name);
        QVERIFY2(field, qPrintable(name));
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus());
        for (const QChar c : text)
            QTest::keyClick(window, c.toLatin1());
    }
    QString fieldText(const QString &key) { return text(u"overrideField_"_qs + key); }
    QStringList chipLabels()
    {
        QStringList out;
        for (QQuickItem *chip : findItems(shown(u"stationEditorChips"_qs), u"stateChip"_qs))
            out.append(chip->property("text").toString());
        return out;
    }
    QList<RecordedRequest> overrideRequests(const QString &uuid)
    {
        return server.requestsTo("/api/admin/stations/" + uuid.toUtf8() + "/override");
    }
    RadioStation catalogueStation(int index)
    {
        return RadioStation::fromJson(demoStations({}).value(index));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        registerQmlTypes();
        QVERIFY(server.start());
        installDemoRoutes(server, {});
        installConfigRoutes(server, kConfig);
    }
    void init()
    {
        server.clearRequests();
        server.clearScripts();
    }
    void cleanup()
    {
        engine.reset();
        flushSceneGraph();
        window = nullptr;
        QTest::qWait(50);
        container.reset();
        QTest::qWait(20);
    }

    // A station without an override: type a city, add a tag, hide it, save. The server receives the
    // whole override in its order, "Override saved" shows, and the form is refilled from the refetched
    // document. A refused save keeps the edits; Clear asks first and empties the form again.
    void anOverrideEditedSavedAndCleared()
    {
        const QString uuid = u"dup1-1"_qs;
        start(kAdmin);
        openEditor(uuid);
        QVERIFY(!shown(u"clearOverride"_qs));
        QVERIFY(!shown(u"overrideUpdated"_qs));
        QVERIFY(!chipLabels().contains(u"overridden"_qs));
        QCOMPARE(fieldText(u"city"_qs), QString());
        QVERIFY(!shown(u"overrideField_name"_qs)->property("placeholderText").toString().isEmpty()); // upstream as hint
        QVERIFY(!shown(u"saveOverride"_qs)->isEnabled());

        type(u"overrideField_city"_qs, u"Lisbon"_qs);
        QTRY_VERIFY(shown(u"saveOverride"_qs)->isEnabled());
        type(u"tagEntry"_qs, u" Fado "_qs);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(shown(u"tagChip_fado"_qs));
        QCOMPARE(text(u"tagEntry"_qs), QString());
        QQuickItem *hidden = shown(u"hiddenSwitch"_qs);
        hidden->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(hidden->property("checked").toBool());
        QVERIFY(editor()->hidden());

        QVERIFY(click(u"saveOverride"_qs));
        QTRY_COMPARE(text(u"snackText"_qs), u"Override saved"_qs);
        QVERIFY(shown(u"snackBar"_qs));
        const RecordedRequest put = overrideRequests(uuid).value(0);
        QCOMPARE(put.method, QByteArray("PUT"));
        QCOMPARE(put.body,
                 QByteArray(R"({"name":"","url":"","url_resolved":"","homepage":"","favicon":"","country":"","countrycode":"",)"
                            R"("iso_3166_2":"","state":"","city":"Lisbon","language":"","description":"","geo_lat":"","geo_long":"",)"
                            R"("tags_add":["fado"],"tags_remove":[],"hidden":true,"merged_into":"","notes":""})"));
        // Refilled from the document fetched again.
        QTRY_VERIFY(shown(u"clearOverride"_qs));
        QTRY_VERIFY(editor()->seeded() && !editor()->dirty());
        QCOMPARE(server.requestsTo("/api/admin/stations/" + uuid.toUtf8()).size(), 2);
        QVERIFY(chipLabels().contains(u"overridden"_qs));
        QVERIFY(chipLabels().contains(u"hidden"_qs));
        // The save's moment in local time to the minute, the same digits under de_DE as anywhere.
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(u"updated \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d"_qs))
                     .match(text(u"overrideUpdated"_qs)).hasMatch(),
                 qPrintable(text(u"overrideUpdated"_qs)));
        QCOMPARE(fieldText(u"city"_qs), u"Lisbon"_qs);
        QCOMPARE(shown(u"tagChip_fado"_qs)->property("kind").toString(), u"added"_qs);
        QVERIFY(shown(u"hiddenSwitch"_qs)->property("checked").toBool());
        QVERIFY(!shown(u"saveOverride"_qs)->isEnabled());

        // Refused: the server's words, and the edit stays.
        type(u"overrideField_countrycode"_qs, u"XYZ"_qs);
        QVERIFY(click(u"saveOverride"_qs));
        QTRY_COMPARE(text(u"snackText"_qs), u"Save failed: countrycode must be two letters"_qs);
        QCOMPARE(fieldText(u"countrycode"_qs), u"XYZ"_qs);
        QTRY_VERIFY(shown(u"saveOverride"_qs)->isEnabled());

        // The clear icon empties a field.
        QVERIFY(click(u"clearField_countrycode"_qs));
        QTRY_COMPARE(fieldText(u"countrycode"_qs), QString());
        QVERIFY(!shown(u"clearField_countrycode"_qs));

        // Clear asks; Cancel sends nothing, Clear deletes and refills.
        QVERIFY(click(u"clearOverride"_qs));
        QTRY_VERIFY(shown(u"clearOverrideCancel"_qs));
        QObject *dialog = shown(u"stationEditorBody"_qs)->findChild<QObject *>(u"clearOverrideDialog"_qs);
        QVERIFY(dialog);
        QCOMPARE(dialog->property("title").toString(), u"Clear override?"_qs);
        QVERIFY(click(u"clearOverrideCancel"_qs));
        QTRY_VERIFY(!shown(u"clearOverrideCancel"_qs));
        QTest::qWait(100);
        QCOMPARE(overrideRequests(uuid).size(), 2);
        QVERIFY(click(u"clearOverride"_qs));
        QTRY_VERIFY(shown(u"clearOverrideConfirm"_qs));
        QVERIFY(click(u"clearOverrideConfirm"_qs));
        QTRY_COMPARE(overrideRequests(uuid).size(), 3);
        QCOMPARE(overrideRequests(uuid).last().method, QByteArray("DELETE"));
        QTRY_VERIFY(!shown(u"clearOverride"_qs));
        QTRY_COMPARE(fieldText(u"city"_qs), QString());
        QVERIFY(!shown(u"hiddenSwitch"_qs)->property("checked").toBool());
        QVERIFY(!shown(u"tagChip_fado"_qs));
        QVERIFY(!chipLabels().contains(u"overridden"_qs));
    }

    // The demo's edited station: its override fills the form, its tags show as the override left them,
    // Reload throws edits away, and the page goes with nothing left behind.
    void anExistingOverrideAndReload()
    {
        start(kAdmin);
        openEditor(u"dup1-0"_qs);
        QCOMPARE(text(u"stationEditorTitle"_qs), u"KBAA Public Radio"_qs);
        QCOMPARE(fieldText(u"name"_qs), u"KBAA Public Radio"_qs);
        QCOMPARE(fieldText(u"notes"_qs), u"Upstream spells the name in capitals"_qs);
        QCOMPARE(shown(u"tagChip_jazz"_qs)->property("kind").toString(), u"added"_qs);
        QCOMPARE(shown(u"tagChip_talk"_qs)->property("kind").toString(), u"removed"_qs);
        QVERIFY(findItem(shown(u"tagChip_talk"_qs), u"tagLabel"_qs)->property("font").value<QFont>().strikeOut());
        QVERIFY(shown(u"clearOverride"_qs));
        QVERIFY(text(u"overrideUpdated"_qs).startsWith(u"updated "_qs));
        QVERIFY(!text(u"stationHealthLine"_qs).isEmpty());

        type(u"overrideField_name"_qs, u"!"_qs);
        QCOMPARE(fieldText(u"name"_qs), u"KBAA Public Radio!"_qs);
        QVERIFY(click(u"stationEditorReload"_qs));
        QTRY_COMPARE(fieldText(u"name"_qs), u"KBAA Public Radio"_qs);
        QVERIFY(!shown(u"saveOverride"_qs)->isEnabled());

        // Compare: the name the override changed differs.
        QVERIFY(click(u"toggleCompare"_qs));
        QTRY_VERIFY(shown(u"compareTable"_qs));
        QVERIFY(text(u"toggleCompare"_qs).endsWith(u"Hide raw vs effective"_qs));
        QQuickItem *nameRow = shown(u"compareRow_name"_qs);
        QVERIFY(nameRow);
        QCOMPARE(findItem(nameRow, u"compareEffective"_qs)->property("text").toString(), u"KBAA Public Radio"_qs);
        QVERIFY(findItem(nameRow, u"compareEffective"_qs)->property("font").value<QFont>().bold());

        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        QTRY_COMPARE(top()->objectName(), u"homeScreen"_qs);
        QTRY_COMPARE(container->admin().stationInspector().size(), 0);
    }

    // "Edit as admin" on the detail screen: for an administrator's catalogue station only; not before
    // the check has answered, not for a non-administrator, never for the user's own station.
    void theDetailScreenOffersTheEditor()
    {
        const RadioStation station = catalogueStation(3);
        QVERIFY(!station.stationUuid.isEmpty());
        QVERIFY(!station.version);

        // The check is slow: no action until it answers true.
        server.script("GET", "/api/admin/me", [] {
            StandinResponse r = StandinResponse::json("{\"admin\":true}");
            r.delay = std::chrono::milliseconds(800);
            return r;
        }());
        start(kAdmin, false);
        push(u"StationDetailScreen"_qs, {{u"station"_qs, QVariant::fromValue(station)}});
        QTRY_COMPARE(top()->objectName(), u"stationDetailScreen"_qs);
        QVERIFY(container->adminAccess().loading());
        QVERIFY(!shown(u"editAsAdmin"_qs));
        QTRY_VERIFY(shown(u"editAsAdmin"_qs));
        QVERIFY(!shown(u"editStation"_qs));
        QVERIFY(click(u"editAsAdmin"_qs));
        QTRY_COMPARE(top()->objectName(), u"stationEditorScreen"_qs);
        QCOMPARE(top()->property("uuid").toString(), station.stationUuid);
        QTRY_VERIFY(shown(u"stationEditorForm"_qs));
        QCOMPARE(text(u"stationEditorTitle"_qs), station.name);
        cleanup();

        start(u"not-an-admin"_qs);
        QVERIFY(!container->adminAccess().isAdmin());
        push(u"StationDetailScreen"_qs, {{u"station"_qs, QVariant::fromValue(station)}});
        QTRY_COMPARE(top()->objectName(), u"stationDetailScreen"_qs);
        QTest::qWait(100);
        QVERIFY(!shown(u"editAsAdmin"_qs));
        cleanup();

        // The same station saved to the administrator's own list.
        QJsonObject own = QJsonDocument::fromJson(station.toJson().toJson()).object();
        own.insert(u"version"_qs, u"7"_qs);
        server.script("GET", "/api/my-stations", StandinResponse::json("[" + QJsonDocument(own).toJson(QJsonDocument::Compact) + "]"), 0);
        start(kAdmin);
        QVERIFY(container->adminAccess().isAdmin());
        container->myStations().refresh();
        QTRY_VERIFY(container->myStations().find(station.stationUuid).has_value());
        push(u"StationDetailScreen"_qs, {{u"station"_qs, QVariant::fromValue(station)}});
        QTRY_COMPARE(top()->objectName(), u"stationDetailScreen"_qs);
        QTRY_VERIFY(shown(u"detailYourStation"_qs));
        QVERIFY(shown(u"editStation"_qs));
        QVERIFY(!shown(u"editAsAdmin"_qs));
    }

    // In the candidate queue "e" and "Edit station" open the editor on top of the queue; closing it
    // reloads nothing.
    void theCandidateQueueOpensTheEditor()
    {
        start(kAdmin);
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, u"/admin/candidates"_qs)));
        QQuickItem *body = nullptr;
        QTRY_VERIFY((body = shown(u"candidateQueueBody"_qs)));
        auto *queue = body->property("model").value<CandidateQueueModel *>();
        QVERIFY(queue);
        queue->selectStatus(u"promoted"_qs);
        QTRY_VERIFY(!queue->items().isEmpty() && queue->items()[0].status == u"promoted");
        const StationCandidate first = queue->items()[0];
        QVERIFY(first.stationuuid);
        QTRY_VERIFY(queue->card(first.fccFacilityId));
        QTRY_VERIFY(shown(u"candidateEdit"_qs));
        QQuickItem *keys = shown(u"candidateQueueKeys"_qs);
        keys->forceActiveFocus();
        QTRY_VERIFY(keys->hasActiveFocus());
        const int lists = server.requestsTo("/api/admin/candidates").size();

        QTest::keyClick(window, 'e');
        QTRY_COMPARE(top()->objectName(), u"stationEditorScreen"_qs);
        QCOMPARE(top()->property("uuid").toString(), *first.stationuuid);
        QTRY_VERIFY(shown(u"stationEditorForm"_qs));
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        QTRY_COMPARE(top()->objectName(), u"candidateQueueScreen"_qs);

        QVERIFY(click(u"candidateEdit"_qs));
        QTRY_COMPARE(top()->objectName(), u"stationEditorScreen"_qs);
        QCOMPARE(top()->property("uuid").toString(), *first.stationuuid);
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        QTRY_COMPARE(top()->objectName(), u"candidateQueueScreen"_qs);
        QTest::qWait(200);
        QCOMPARE(server.requestsTo("/api/admin/candidates").size(), lists);
    }

    // A candidate that is not linked yet but names a catalogue station (a held one, one whose stream
    // went missing) opens the editor for that station by "e" and by "Edit station", as a linked one does.
    void anUnlinkedCandidateOpensTheEditorOfItsStation_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("held for review") << u"resolved"_qs;
        QTest::newRow("no stream found") << u"unresolved"_qs;
    }
    void anUnlinkedCandidateOpensTheEditorOfItsStation()
    {
        QFETCH(QString, status);
        const QString uuid = u"dup1-1"_qs; // a station the inspector knows
        const QJsonObject row{{u"fcc_facility_id"_qs, 99001}, {u"callsign"_qs, u"KHLD-FM"_qs},
                              {u"label"_qs, u"KHLD Community Radio"_qs}, {u"status"_qs, status},
                              {u"stream_url"_qs, u"http://127.0.0.1:9/khld"_qs}, {u"stationuuid"_qs, uuid}};
        server.script("GET", "/api/admin/candidates",
                      StandinResponse::json("[" + QJsonDocument(row).toJson(QJsonDocument::Compact) + "]"));
        start(kAdmin);
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, u"/admin/candidates"_qs)));
        QQuickItem *body = nullptr;
        QTRY_VERIFY((body = shown(u"candidateQueueBody"_qs)));
        auto *queue = body->property("model").value<CandidateQueueModel *>();
        QVERIFY(queue);
        QTRY_COMPARE(queue->items().size(), 1);
        QVERIFY(!queue->items()[0].isLinked());
        QTRY_VERIFY(queue->card(99001));
        QQuickItem *keys = shown(u"candidateQueueKeys"_qs);
        keys->forceActiveFocus();
        QTRY_VERIFY(keys->hasActiveFocus());

        QTest::keyClick(window, 'e');
        QTRY_COMPARE(top()->objectName(), u"stationEditorScreen"_qs);
        QCOMPARE(top()->property("uuid").toString(), uuid);
        QTRY_VERIFY(shown(u"stationEditorForm"_qs));
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        QTRY_COMPARE(top()->objectName(), u"candidateQueueScreen"_qs);

        QTRY_VERIFY(shown(u"candidateEdit"_qs));
        QVERIFY(click(u"candidateEdit"_qs));
        QTRY_COMPARE(top()->objectName(), u"stationEditorScreen"_qs);
        QCOMPARE(top()->property("uuid").toString(), uuid);
    }

    // The inspector and override editor from the keyboard alone: one round of Tab reaches every
    // control, each scrolled into view and marked, and Shift+Tab goes the same way back. Enter opens the
    // comparison, typing fills a field, Enter on its clear button empties it, Tab leaves the notes again,
    // Space hides the station, Enter on Save saves, and Escape leaves.
    void theEditorByKeyboard()
    {
        const QString uuid = u"dup1-1"_qs;
        start(kAdmin);
        openEditor(uuid);
        shown(u"backButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
        const KeyWalk walk = walkRound(window, false, 150);
        QVERIFY2(walk.ok(), qPrintable(walk.text()));
        const QString missing = walk.missing({u"backButton"_qs, u"stationEditorReload"_qs, u"adminSectionMenu"_qs,
                                              u"stationListen"_qs, u"toggleCompare"_qs, u"overrideField_name"_qs,
                                              u"overrideField_city"_qs, u"tagEntry"_qs, u"hiddenSwitch"_qs});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const KeyWalk back = walkRound(window, true, 150);
        QVERIFY2(back.ok(), qPrintable(back.text()));
        QVERIFY2(back.names == backwards(walk), qPrintable(back.text() + u"\nexpected: "_qs + backwards(walk).join(u", "_qs)));

        QVERIFY(tabUntil(window, u"toggleCompare"_qs));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(shown(u"compareTable"_qs));
        QVERIFY(tabUntil(window, u"overrideField_city"_qs, false, 150));
        typeKeys(window, u"Lisbon"_qs);
        QTRY_COMPARE(fieldText(u"city"_qs), u"Lisbon"_qs);
        // The field's clear button is the next stop; Enter empties the field and hands it the focus.
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focusedName(window), u"clearField_city"_qs);
        QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(fieldText(u"city"_qs), QString());
        QTRY_COMPARE(focusedName(window), u"overrideField_city"_qs);
        typeKeys(window, u"Lisbon"_qs);
        QTRY_COMPARE(fieldText(u"city"_qs), u"Lisbon"_qs);
        QVERIFY(tabUntil(window, u"overrideField_notes"_qs, false, 150));
        typeKeys(window, u"Checked"_qs);
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_VERIFY(focusedName(window) != u"overrideField_notes"_qs);
        QCOMPARE(text(u"overrideField_notes"_qs), u"Checked"_qs);
        QVERIFY(tabUntil(window, u"hiddenSwitch"_qs, false, 150));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(editor()->hidden());
        QVERIFY(tabUntil(window, u"saveOverride"_qs, false, 150));
        QVERIFY2(focusMarkProblem(window).isEmpty(), qPrintable(focusMarkProblem(window)));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(text(u"snackText"_qs), u"Override saved"_qs);
        QCOMPARE(overrideRequests(uuid).value(0).method, QByteArray("PUT"));
        QTRY_VERIFY(editor()->seeded() && !editor()->dirty());

        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(top()->objectName() != u"stationEditorScreen"_qs);
    }

    // A field reached from the keys stays in sight when the window gets smaller: the form scrolls to it
    // again once its new size and the reflowed layout have settled. One the user scrolled away from
    // stays away.
    void theFocusedFieldStaysInViewWhenTheWindowShrinks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("scrolledAway");
        QTest::newRow("shorter") << u"overrideField_notes"_qs << QSize(1100, 420) << false;
        QTest::newRow("narrower, the form reflowing") << u"hiddenSwitch"_qs << QSize(480, 800) << false;
        QTest::newRow("both") << u"overrideField_city"_qs << QSize(480, 420) << false;
        QTest::newRow("scrolled away by the user") << u"overrideField_notes"_qs << QSize(1100, 420) << true;
    }
    void theFocusedFieldStaysInViewWhenTheWindowShrinks()
    {
        QFETCH(QString, field);
        QFETCH(QSize, size);
        QFETCH(bool, scrolledAway);
        start(kAdmin);
        openEditor(u"dup1-1"_qs);
        shown(u"backButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(tabUntil(window, field, false, 150));
        QQuickItem *focused = window->activeFocusItem();
        const auto whole = [&] {
            const QRectF all = focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()));
            const QRectF seen = visiblePart(focused);
            return seen.height() > all.height() - 1 && seen.width() > all.width() - 1;
        };
        QTRY_VERIFY(whole());
        QQuickItem *form = shown(u"stationEditorForm"_qs);
        // At the bottom of the form's view, where a shorter window cuts first.
        const QRectF box = focused->mapRectToItem(form, QRectF(0, 0, focused->width(), focused->height()));
        QVERIFY2(box.bottom() > form->height() - 80, qPrintable(QString::number(box.bottom())));
        if (scrolledAway) {
            form->setProperty("contentY", 0);
            QTRY_VERIFY(visiblePart(focused).isEmpty());
        }

        window->resize(size);
        QTRY_COMPARE(window->size(), size);
        if (scrolledAway) {
            // The form's keeper has taken the new size as settled: nothing more is coming.
            QQuickItem *keeper = nullptr;
            const auto *content = form->property("contentItem").value<QQuickItem *>();
            for (QQuickItem *child : content->childItems())
                if (QString::fromLatin1(child->metaObject()->className()).startsWith(u"KeepFocusInView"_qs))
                    keeper = child;
            QVERIFY(keeper);
            QTRY_COMPARE(keeper->property("settled").toSizeF(), form->size());
            QCOMPARE(form->property("contentY").toReal(), 0.0);
            return;
        }
        QTRY_VERIFY2(whole(), qPrintable(field + u" is cut to "_qs + QString::number(visiblePart(focused).height())));
        QCOMPARE(window->activeFocusItem(), focused);
    }

    // The editor as a user sees it, the comparison open, in both themes: its top and its form.
    void screenshots()
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        start(kAdmin);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            account().setThemeMode(mode);
            const QString suffix = mode == ThemeMode::Dark ? u"-dark.png"_qs : u"-light.png"_qs;
            openEditor(u"dup1-0"_qs);
            QVERIFY(click(u"toggleCompare"_qs));
            QTRY_VERIFY(shown(u"compareTable"_qs));
            QVERIFY(saveScreenshot(window, dir, u"admin-station-editor"_qs + suffix, 600));
            QQuickItem *form = shown(u"stationEditorForm"_qs);
            form->setProperty("contentY", form->property("contentHeight").toReal() - form->height());
            QVERIFY(saveScreenshot(window, dir, u"admin-station-editor-form"_qs + suffix, 600));
            QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));
            openEditor(u"dup2-1"_qs); // hidden by an override
            QVERIFY(saveScreenshot(window, dir, u"admin-station-editor-hidden"_qs + suffix, 600));
            QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));
        }
        // With the keyboard's focus on a control, at the narrowest and the widest width.
        openEditor(u"dup1-0"_qs);
        QVERIFY(tabUntil(window, u"toggleCompare"_qs));
        const auto themed = [&](bool dark) {
            account().setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
            QTRY_VERIFY(!container->appTheme().isAnimating());
        };
        QVERIFY(saveAtWidthsAndThemes(window, dir, u"admin-station-editor-focus"_qs, themed));
        // An override field's clear button.
        QVERIFY(tabUntil(window, u"overrideField_city"_qs, false, 150));
        typeKeys(window, u"Lisbon"_qs);
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_COMPARE(focusedName(window), u"clearField_city"_qs);
        QVERIFY(saveAtWidthsAndThemes(window, dir, u"admin-station-editor-clear-focus"_qs, themed));
    }
};

QTEST_MAIN(TestStationEditorScreen)
#include "tst_station_editor_screen.moc"
