// The admin console's screens in the real Main.qml over a container against the stand-in's admin
// routes: the routes refuse anyone the server does not confirm as administrator, the dashboard, and the
// duplicate queue worked from the keyboard. Run again on a real X server (Xvfb), the key tests go
// through the real window, and the screenshots of every screen are saved in both themes.
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/admin/CandidateQueueModel.h"
#include "providers/admin/DupQueueModel.h"
#include "quillon/providers/Quillon.h"
#include "theme/AppTheme.h"

#include "AppWindow.h"
#include "KeyboardWalk.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinAdmin.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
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

class TestAdminScreens : public QObject, AppWindowItems
{
    Q_OBJECT

    StandinServer server;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;

    QuillonNotifier &account() { return container->quillon().store(); }
    // The session begun on the account state directly, and the expired session's flag dropped as the
    // completion of a real sign-in drops it: a sign-in after a lost session shows no banner.
    void signIn(const QString &token)
    {
        signInAs(account(), token);
        container->quillon().setSessionExpired(false);
    }
    void start(const QString &token)
    {
        container = appWindowContainer(server.baseUrl(), dir);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = openAppWindow(*engine, *container);
        QVERIFY(window);
        if (!token.isEmpty()) {
            signIn(token);
            QTRY_VERIFY(!container->adminAccess().loading());
        }
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    void pushRoute(const QString &route)
    {
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, route)));
    }
    void key(char c) { QTest::keyClick(window, c); }
    DupQueueModel *dupModel()
    {
        QQuickItem *body = item(u"dupQueueBody"_qs);
        return body ? body->property("model").value<DupQueueModel *>() : nullptr;
    }
    CandidateQueueModel *candidateModel()
    {
        QQuickItem *body = item(u"candidateQueueBody"_qs);
        return body ? body->property("model").value<CandidateQueueModel *>() : nullptr;
    }
    bool focusUnder(const QString &name) const
    {
        for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
            if (at->objectName() == name)
                return true;
        return false;
    }
    int requestsTo(const QByteArray &prefix)
    {
        int n = 0;
        for (const RecordedRequest &r : server.requests())
            n += r.path.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QList<RecordedRequest> dupPages()
    {
        QList<RecordedRequest> out;
        for (const RecordedRequest &r : server.requests())
            if (r.path == "/api/admin/dups" && r.method == "GET")
                out.append(r);
        return out;
    }
    bool keysHaveFocus() const
    {
        for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
            if (at->objectName() == u"dupQueueKeys")
                return true;
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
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

    // A signed-in user the server does not confirm sees a short refusal and nothing of the console is
    // asked for; once the server confirms the account the screen builds, and it goes again on sign-out.
    void nonAdministratorsAreRefusedByTheRoute()
    {
        start(u"not-an-admin"_qs);
        QVERIFY(!container->adminAccess().isAdmin());
        for (const QString &route : {u"/admin"_qs, u"/admin/dups"_qs}) {
            pushRoute(route);
            QTRY_VERIFY(shown(u"adminRefusal"_qs));
            QCOMPARE(text(u"adminRefusalText"_qs), u"Only an administrator of this server can open this page."_qs);
            QVERIFY(!shown(u"adminBody"_qs) || !item(u"adminBody"_qs)->property("item").value<QObject *>());
            QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));
        }
        QTest::qWait(200);
        QCOMPARE(requestsTo("/api/admin/overview"), 0);
        QCOMPARE(requestsTo("/api/admin/dups"), 0);

        pushRoute(u"/admin"_qs);
        QTRY_VERIFY(shown(u"adminRefusal"_qs));
        signIn(kAdmin); // the same open route, now confirmed
        QTRY_VERIFY(shown(u"adminOverview"_qs));
        QVERIFY(!shown(u"adminRefusal"_qs));
        QCOMPARE(requestsTo("/api/admin/overview"), 1);
        account().clearOidcTokens();
        QTRY_VERIFY(shown(u"adminRefusal"_qs));
        QVERIFY(!shown(u"adminOverview"_qs));
    }

    void dashboardLeadsToTheQueues()
    {
        start(kAdmin);
        pushRoute(u"/admin"_qs);
        QTRY_VERIFY(shown(u"adminOverview"_qs));
        QQuickItem *dups = shown(u"dashboardLine_Catalog duplicates"_qs);
        QVERIFY(dups);
        QCOMPARE(findItem(dups, u"value"_qs)->property("text").toString(), u"139"_qs); // 120 + 12 + 7 pending
        QQuickItem *held = shown(u"dashboardLine_FCC wikidata"_qs);
        QCOMPARE(findItem(held, u"value"_qs)->property("text").toString(), u"120"_qs);
        QTest::mouseClick(window, Qt::LeftButton, {}, dups->mapToScene(QPointF(dups->width() / 2, dups->height() / 2)).toPoint());
        QTRY_COMPARE(top()->objectName(), u"dupQueueScreen"_qs);
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        QTRY_COMPARE(top()->objectName(), u"adminHomeScreen"_qs);

        // A refused overview shows the server's own words.
        server.script("GET", "/api/admin/overview", StandinResponse::json("{\"error\":\"<b>maintenance</b>\"}", 503));
        QVERIFY(click(u"adminRefresh"_qs));
        QTRY_COMPARE(text(u"adminOverviewError"_qs), u"Could not load overview: <b>maintenance</b>"_qs);
        QCOMPARE(shown(u"adminOverviewError"_qs)->property("textFormat").toInt(), int(Qt::PlainText));

        // The section menu replaces the route, so back does not return to the dashboard.
        const int depth = navigator()->property("depth").toInt();
        QVERIFY(click(u"adminSectionMenu"_qs));
        QTRY_VERIFY(shown(u"adminSection_dups"_qs));
        QVERIFY(!shown(u"adminSection_home"_qs)->isEnabled()); // the current section
        QVERIFY(QMetaObject::invokeMethod(shown(u"adminSection_dups"_qs), "triggered"));
        QTRY_COMPARE(top()->objectName(), u"dupQueueScreen"_qs);
        QCOMPARE(navigator()->property("depth").toInt(), depth);
    }

    // j and k move the cursor, c confirms the group at the cursor and the cursor moves on in the pending
    // queue, r asks for notes and rejects, the search field keeps its keys to itself, and paging after
    // decisions asks for the rows after those still pending.
    void dupQueueFromTheKeyboard()
    {
        start(kAdmin);
        pushRoute(u"/admin/dups"_qs);
        QTRY_VERIFY(dupModel());
        DupQueueModel *model = dupModel();
        QTRY_COMPARE(model->items().size(), 50);
        QTRY_VERIFY(keysHaveFocus());
        QCOMPARE(model->cursor(), 0);
        key('j');
        QCOMPARE(model->cursor(), 1);
        key('k');
        key('k');
        QCOMPARE(model->cursor(), 0);
        key('j');
        const qint64 id = model->items()[1].id;
        QTRY_VERIFY(model->card(id));
        key('c');
        QTRY_COMPARE(model->items()[1].status, u"confirmed"_qs);
        const RecordedRequest confirm = server.requestsTo("/api/admin/dups/" + QByteArray::number(id) + "/confirm").value(0);
        QCOMPARE(confirm.body, QByteArray("{}"));
        QTRY_COMPARE(text(u"snackText"_qs), u"#%1 confirmed → confirmed"_qs.arg(id));
        QCOMPARE(model->cursor(), 2); // it left the pending queue
        // "c" on the confirmed group does nothing; "u" undoes it once, however quickly pressed twice.
        key('k');
        key('c');
        key('u');
        key('u');
        QTRY_COMPARE(model->items()[1].status, u"undone"_qs);
        QTest::qWait(200);
        QCOMPARE(server.requestsTo("/api/admin/dups/" + QByteArray::number(id) + "/undo").size(), 1);
        QCOMPARE(server.requestsTo("/api/admin/dups/" + QByteArray::number(id) + "/confirm").size(), 1);

        // Reject with notes from the dialog; the field has the focus at once, so what is typed straight
        // after "r" lands there, not on the queue's own letter keys.
        key('j');
        const qint64 second = model->items()[model->cursor()].id;
        key('r');
        QVERIFY(shown(u"adminPromptField"_qs) && shown(u"adminPromptField"_qs)->hasActiveFocus());
        for (char c : QByteArray("dup"))
            key(c);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(model->items()[model->cursor() - 1].status, u"rejected"_qs);
        QCOMPARE(server.requestsTo("/api/admin/dups/" + QByteArray::number(second) + "/reject").value(0).body,
                 QByteArray("{\"notes\":\"dup\"}"));
        QTRY_VERIFY(keysHaveFocus());

        // Typing into the search field moves nothing; after Enter the keys work again.
        const int before = model->cursor();
        key('/');
        QTRY_VERIFY(shown(u"dupSearch"_qs)->hasActiveFocus());
        key('j');
        QCOMPARE(model->cursor(), before);
        QCOMPARE(shown(u"dupSearch"_qs)->property("text").toString(), u"j"_qs);
        QTest::keyClick(window, Qt::Key_Backspace);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(keysHaveFocus());

        // Paging: at index 44 nothing more is asked, at 45 the next page, from the rows still pending.
        while (model->cursor() < 44)
            key('j');
        QTest::qWait(100);
        QCOMPARE(dupPages().size(), 1);
        key('j');
        QTRY_COMPARE(dupPages().size(), 2);
        // Two of the 50 loaded rows left the pending filter (one confirmed and then undone, one rejected).
        QCOMPARE(dupPages().last().queryValue(u"offset"_qs), std::optional<QString>(u"48"_qs));
        QTRY_COMPARE(model->items().size(), 100);
        QList<qint64> ids;
        for (const DupGroup &g : model->items())
            ids.append(g.id);
        QCOMPARE(QSet<qint64>(ids.begin(), ids.end()).size(), ids.size()); // nothing twice
        QCOMPARE(ids[50], ids[49] + 1); // the next pending group: none skipped
    }

    // Keys pressed faster than the list scrolls: the card a key acts on is on the screen when it acts.
    void dupKeysActOnACardInView()
    {
        start(kAdmin);
        pushRoute(u"/admin/dups"_qs);
        QTRY_VERIFY(dupModel());
        DupQueueModel *model = dupModel();
        QTRY_COMPARE(model->items().size(), 50);
        QTRY_VERIFY(keysHaveFocus());
        for (int i = 0; i < 20; ++i)
            key('j');
        QCOMPARE(model->cursor(), 20);
        const qint64 id = model->items()[20].id;
        key('c');
        // The card off the screen was brought into view (and so made) before "c" acted on it.
        QTRY_COMPARE(server.requestsTo("/api/admin/dups/" + QByteArray::number(id) + "/confirm").size(), 1);
        QQuickItem *list = findItem(shown(u"dupList"_qs), u"pagedList"_qs);
        QVERIFY(list);
        QVERIFY(list->property("contentY").toDouble() > 0);
    }

    // At the narrowest window a card's actions and its listen button stay inside the window.
    void candidateCardFitsTheNarrowestWindow()
    {
        start(kAdmin);
        window->resize(480, 800);
        pushRoute(u"/admin/candidates"_qs);
        QTRY_VERIFY(candidateModel());
        CandidateQueueModel *model = candidateModel();
        QTRY_COMPARE(model->items().size(), 50);
        QTRY_COMPARE(window->width(), 480);
        QQuickItem *card = nullptr;
        QTRY_VERIFY((card = shown(u"candidateCard_%1"_qs.arg(model->items()[0].fccFacilityId))));
        QTest::qWait(100); // the layouts settle
        for (const QString &name : {u"candidateSetStream"_qs, u"candidateSetWebsite"_qs, u"candidateReject"_qs,
                                    u"candidateHistory"_qs, u"candidateListen"_qs, u"candidateResolve"_qs}) {
            QQuickItem *control = findItem(card, name);
            QVERIFY2(control && control->isVisible(), qPrintable(name));
            const QRectF at = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
            QVERIFY2(at.left() >= 0 && at.right() <= window->width() + 0.5,
                     qPrintable(u"%1 spans %2..%3"_qs.arg(name).arg(at.left()).arg(at.right())));
        }
    }

    // The keys do what the card's buttons allow: "c" with nothing left to merge sends nothing, and
    // while a decision runs "r" asks nothing.
    void dupKeysFollowTheCard()
    {
        start(kAdmin);
        pushRoute(u"/admin/dups"_qs);
        QTRY_VERIFY(dupModel());
        DupQueueModel *model = dupModel();
        QTRY_COMPARE(model->items().size(), 50);
        QTRY_VERIFY(keysHaveFocus());
        const qint64 id = model->items()[0].id;
        DupCardModel *card = nullptr;
        QTRY_VERIFY((card = model->card(id)));
        const QByteArray confirmPath = "/api/admin/dups/" + QByteArray::number(id) + "/confirm";
        for (const DupMember &m : card->group().members)
            card->setIncluded(m.stationuuid, false);
        QCOMPARE(card->mergeCount(), 0);
        key('c');
        QTest::qWait(200);
        QCOMPARE(server.requestsTo(confirmPath).size(), 0);
        QCOMPARE(model->items()[0].status, u"pending"_qs);

        for (const DupMember &m : card->group().members)
            card->setIncluded(m.stationuuid, true);
        StandinResponse slow = StandinResponse::json("{}", 503);
        // Long enough that the keys below land while it runs, on a loaded machine too.
        slow.delay = std::chrono::milliseconds(2000);
        server.script("POST", confirmPath, slow);
        key('c');
        QTRY_VERIFY(card->busy());
        key('r');
        QTest::qWait(200);
        QVERIFY(!shown(u"adminPromptField"_qs));
        QTRY_VERIFY(!card->busy());
        QCOMPARE(server.requestsTo(confirmPath).size(), 1);
        QCOMPARE(server.requestsTo("/api/admin/dups/" + QByteArray::number(id) + "/reject").size(), 0);
    }

    // "u" takes back a rejection as it takes back a merge: once however quickly pressed twice, and the
    // server's copy follows.
    void dupUndoTakesBackARejection_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("just rejected in the pending queue") << u"pending"_qs;
        QTest::newRow("rejected earlier") << u"rejected"_qs;
    }
    void dupUndoTakesBackARejection()
    {
        QFETCH(QString, filter);
        start(kAdmin);
        pushRoute(u"/admin/dups"_qs);
        QTRY_VERIFY(dupModel());
        DupQueueModel *model = dupModel();
        QTRY_VERIFY(!model->items().isEmpty());
        if (filter != model->status()) {
            model->selectStatus(filter);
            QTRY_VERIFY(!model->items().isEmpty() && model->items()[0].status == filter);
        }
        QTRY_VERIFY(keysHaveFocus());
        const qint64 id = model->items()[0].id;
        QTRY_VERIFY(model->card(id));
        if (filter == u"pending") {
            key('r');
            QTRY_VERIFY(shown(u"adminPromptField"_qs) && shown(u"adminPromptField"_qs)->hasActiveFocus());
            QTest::keyClick(window, Qt::Key_Return);
            QTRY_COMPARE(model->items()[0].status, u"rejected"_qs);
            QTRY_VERIFY(keysHaveFocus());
            QCOMPARE(model->cursor(), 1);
            key('k');
        }
        QCOMPARE(model->items()[0].status, u"rejected"_qs);
        const QByteArray undoPath = "/api/admin/dups/" + QByteArray::number(id) + "/undo";
        key('u');
        key('u');
        QTRY_COMPARE(model->items()[0].status, u"undone"_qs);
        QTRY_COMPARE(text(u"snackText"_qs), u"#%1 undone → undone"_qs.arg(id));
        QTest::qWait(200);
        QCOMPARE(server.requestsTo(undoPath).size(), 1);

        // The server holds it undone: it lists it there.
        model->selectStatus(u"undone"_qs);
        QTRY_VERIFY(!model->items().isEmpty() && model->items()[0].status == u"undone"_qs);
        auto listed = [&] {
            for (const DupGroup &g : model->items())
                if (g.id == id)
                    return true;
            return false;
        };
        QTRY_VERIFY(listed());
    }

    // The pending counts on the class chips, and on the dashboard the queue was opened from, follow a
    // decision at once: a merge or a rejection takes a group out of the pending queue.
    void dupCountsFollowDecisions_data()
    {
        QTest::addColumn<char>("decision");
        QTest::newRow("merge") << 'c';
        QTest::newRow("rejection") << 'r';
    }
    void dupCountsFollowDecisions()
    {
        QFETCH(char, decision);
        start(kAdmin);
        pushRoute(u"/admin"_qs);
        QTRY_VERIFY(shown(u"adminOverview"_qs));
        auto dashboardCount = [&] {
            QQuickItem *line = shown(u"dashboardLine_Catalog duplicates"_qs);
            QQuickItem *value = line ? findItem(line, u"value"_qs) : nullptr;
            return value ? value->property("text").toString().toInt() : -1;
        };
        QTRY_VERIFY(dashboardCount() > 0);
        const int total = dashboardCount();
        pushRoute(u"/admin/dups"_qs);
        QTRY_VERIFY(dupModel());
        DupQueueModel *model = dupModel();
        QTRY_VERIFY(!model->items().isEmpty());
        QTRY_VERIFY(keysHaveFocus());
        const QString chip = u"dupClassChip_exact_url_named"_qs;
        const QRegularExpression counted(u"^Same stream, different names \\((\\d+)\\)$"_qs);
        QTRY_VERIFY(counted.match(text(chip)).hasMatch());
        const int pending = counted.match(text(chip)).captured(1).toInt();
        QVERIFY(pending > 0);

        const qint64 id = model->items()[0].id;
        QTRY_VERIFY(model->card(id));
        key(decision);
        if (decision == 'r') {
            QTRY_VERIFY(shown(u"adminPromptField"_qs) && shown(u"adminPromptField"_qs)->hasActiveFocus());
            QTest::keyClick(window, Qt::Key_Return);
        }
        QTRY_COMPARE(model->items()[0].status, decision == 'c' ? u"confirmed"_qs : u"rejected"_qs);
        QTRY_COMPARE(text(chip), u"Same stream, different names (%1)"_qs.arg(pending - 1));
        // The other classes' counts are untouched.
        QVERIFY(text(u"dupClassChip_near_name"_qs).startsWith(u"Near-identical name, different URL ("_qs));

        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        QTRY_COMPARE(top()->objectName(), u"adminHomeScreen"_qs);
        QTRY_COMPARE(dashboardCount(), total - 1);
    }

    // x selects, p adds a held candidate once however quickly pressed twice, r rejects, and a bulk reject
    // reports the candidates the server skipped.
    void candidateQueueFromTheKeyboard()
    {
        start(kAdmin);
        pushRoute(u"/admin/candidates"_qs);
        QTRY_VERIFY(candidateModel());
        CandidateQueueModel *model = candidateModel();
        QTRY_COMPARE(model->items().size(), 50);
        QTRY_VERIFY(focusUnder(u"candidateQueueKeys"_qs));
        QTRY_VERIFY(text(u"candidateChip_resolved"_qs).startsWith(u"Held for review ("_qs));

        // Listened to first, so adding asks nothing; two quick presses send one request.
        const StationCandidate first = model->items()[0];
        QTRY_VERIFY(model->card(first.fccFacilityId));
        QVERIFY(shown(u"candidateWarning"_qs));
        model->card(first.fccFacilityId)->listen();
        QTRY_VERIFY(model->listenedTo(first.fccFacilityId));
        key('p');
        key('p');
        QTRY_COMPARE(model->items()[0].status, u"promoted"_qs);
        QTest::qWait(200);
        QCOMPARE(server.requestsTo("/api/admin/candidates/" + QByteArray::number(first.fccFacilityId) + "/promote").size(), 1);
        QCOMPARE(text(u"snackText"_qs), first.title() + u" added → Added to catalog"_qs);
        QCOMPARE(model->cursor(), 1);

        // Not listened to: adding asks first.
        key('p');
        QTRY_VERIFY(shown(u"adminQuestionAction"_qs));
        QVERIFY(click(u"adminQuestionAction"_qs));
        QTRY_COMPARE(model->items()[1].status, u"promoted"_qs);
        QTRY_VERIFY(focusUnder(u"candidateQueueKeys"_qs));

        // r with an empty reason rejects without notes.
        const qint64 third = model->items()[2].fccFacilityId;
        QCOMPARE(model->cursor(), 2);
        key('r');
        QTRY_VERIFY(shown(u"adminPromptField"_qs) && shown(u"adminPromptField"_qs)->hasActiveFocus());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(model->items()[2].status, u"rejected"_qs);
        QCOMPARE(server.requestsTo("/api/admin/candidates/" + QByteArray::number(third) + "/reject").value(0).body, QByteArray("{}"));
        QCOMPARE(model->cursor(), 3);
        QTRY_VERIFY(focusUnder(u"candidateQueueKeys"_qs));

        // Three selected; the server skips one of them.
        const QList<StationCandidate> rows = model->items();
        key('x');
        key('j');
        key('x');
        key('j');
        key('x');
        QCOMPARE(model->selectedCount(), 3);
        QTRY_VERIFY(shown(u"candidateBulkBar"_qs));
        const qint64 a = rows[3].fccFacilityId, b = rows[4].fccFacilityId, c = rows[5].fccFacilityId;
        server.script("POST", "/api/admin/candidates/bulk",
                      StandinResponse::json("{\"ok\":[" + QByteArray::number(a) + "," + QByteArray::number(b) +
                                            "],\"failed\":[{\"fid\":" + QByteArray::number(c) +
                                            ",\"error\":\"locked by the resolver\"}]}"));
        QVERIFY(click(u"bulkReject"_qs));
        QTRY_VERIFY(shown(u"adminPromptField"_qs) && shown(u"adminPromptField"_qs)->hasActiveFocus());
        for (char ch : QByteArray("dupes"))
            key(ch);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(text(u"snackText"_qs), u"Rejected 2 · skipped 1 (%1: locked by the resolver)"_qs.arg(c));
        const RecordedRequest bulk = server.requestsTo("/api/admin/candidates/bulk").value(0);
        QCOMPARE(bulk.body, "{\"action\":\"reject\",\"fids\":[" + QByteArray::number(a) + "," + QByteArray::number(b) + "," +
                                QByteArray::number(c) + "],\"notes\":\"dupes\"}");
        QCOMPARE(model->selectedCount(), 0);
        QTRY_VERIFY(!shown(u"candidateBulkBar"_qs));

        // Keys typed into the search field stay there.
        QTRY_VERIFY(focusUnder(u"candidateQueueKeys"_qs));
        const int before = model->cursor();
        key('/');
        QTRY_VERIFY(shown(u"candidateSearch"_qs)->hasActiveFocus());
        key('j');
        key('x');
        QCOMPARE(model->cursor(), before);
        QCOMPARE(model->selectedCount(), 0);
    }

    // Dialog titles carry server text (a candidate's or a group's name): they are shown as plain text,
    // never read as markup.
    void dialogTitlesArePlainText()
    {
        start(kAdmin);
        // The open dialog's title (one dialog is open at a time); `field` tells which dialog it is.
        const auto titleOf = [this](const char *field) -> QQuickItem * {
            return shown(QLatin1String(field)) ? shown(u"dialogTitle"_qs) : nullptr;
        };
        pushRoute(u"/admin/candidates"_qs);
        QTRY_VERIFY(candidateModel());
        CandidateQueueModel *model = candidateModel();
        QTRY_COMPARE(model->items().size(), 50);
        QTRY_VERIFY(focusUnder(u"candidateQueueKeys"_qs));
        const StationCandidate first = model->items()[0];
        key('r');
        QQuickItem *title = nullptr;
        QTRY_VERIFY((title = titleOf("adminPromptField")));
        QCOMPARE(title->property("text").toString(), u"Reject "_qs + first.title());
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!titleOf("adminPromptField"));
        QTRY_VERIFY(focusUnder(u"candidateQueueKeys"_qs));

        // The field's label stays in sight over a prefilled field.
        key('w');
        QTRY_VERIFY(titleOf("adminPromptField"));
        QQuickItem *field = shown(u"adminPromptField"_qs);
        QVERIFY(field);
        field->setProperty("text", u"https://example.org/"_qs);
        QQuickItem *label = shown(u"adminPromptLabel"_qs);
        QVERIFY(label);
        QVERIFY(label->property("text").toString().startsWith(u"Website URL ("_qs));
        QVERIFY(label->mapToScene(QPointF(0, label->height())).y() <= field->mapToScene(QPointF()).y() + 1);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!titleOf("adminPromptField"));
        QTRY_VERIFY(focusUnder(u"candidateQueueKeys"_qs));

        key('p'); // not listened to: asks first
        QTRY_VERIFY((title = titleOf("adminQuestionAction")));
        QVERIFY(!title->property("text").toString().isEmpty());
        QCOMPARE(title->property("textFormat").toInt(), int(Qt::PlainText));
    }

    // Each admin screen as a user sees it, in both themes.
    // The console from the keyboard alone. The dashboard goes once round with Tab, its cards and their
    // lines marked, and back the same way; Enter on a line opens its queue. In each queue, from the back
    // arrow on through the bar, the filters and the first cards, every stop is in view and marked, and
    // Shift+Tab meets them backwards; Space on a chip chooses it, and Escape leaves.
    void theConsoleByKeyboard()
    {
        start(kAdmin);
        pushRoute(u"/admin"_qs);
        QTRY_VERIFY(shown(u"adminOverview"_qs));
        QTRY_VERIFY(settled());
        shown(u"backButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
        const KeyWalk walk = walkRound(window);
        QVERIFY2(walk.ok(), qPrintable(walk.text()));
        QString missing = walk.missing({u"backButton"_qs, u"adminRefresh"_qs, u"adminSectionMenu"_qs,
                                        u"dashboardLine_Catalog duplicates"_qs});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const KeyWalk back = walkRound(window, true);
        QVERIFY2(back.ok(), qPrintable(back.text()));
        QVERIFY2(back.names == backwards(walk), qPrintable(back.text() + u"\nexpected: "_qs + backwards(walk).join(u", "_qs)));

        // A menu opened and closed from the keys hands the focus back to its button.
        QVERIFY(tabUntil(window, u"adminSectionMenu"_qs));
        QTest::keyClick(window, Qt::Key_Return);
        QObject *sections = shown(u"adminSectionMenu"_qs)->findChild<QObject *>(u"adminSectionMenuPopup"_qs);
        QVERIFY(sections);
        QTRY_VERIFY(sections->property("opened").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!sections->property("visible").toBool());
        QCOMPARE(top()->objectName(), u"adminHomeScreen"_qs);
        QTRY_COMPARE(focusedName(window), u"adminSectionMenu"_qs);

        QVERIFY(tabUntil(window, u"dashboardLine_Catalog duplicates"_qs));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"dupQueueScreen"_qs);
        QTRY_VERIFY(dupModel() && dupModel()->items().size() == 50);
        QTRY_VERIFY(settled());
        shown(u"backButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
        const KeyWalk dups = walkThereAndBack(window, 40);
        QVERIFY2(dups.ok(), qPrintable(dups.text()));
        missing = dups.missing({u"adminRefresh"_qs, u"adminSectionMenu"_qs, u"dupStatusFilter"_qs, u"dupSearch"_qs,
                                u"canonicalStar"_qs, u"mergeCheck"_qs, u"stationDetails"_qs, u"dupConfirm"_qs,
                                u"dupReject"_qs, u"dupCompare"_qs});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        const QStringList chips = dups.names.filter(QRegularExpression(u"^dupClassChip_"_qs));
        QVERIFY2(chips.size() > 1, qPrintable(dups.text()));
        QVERIFY(tabUntil(window, chips.last()));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(shown(chips.last())->property("checked").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(top()->objectName(), u"adminHomeScreen"_qs);

        pushRoute(u"/admin/candidates"_qs);
        QTRY_VERIFY(candidateModel() && candidateModel()->items().size() == 50);
        QTRY_VERIFY(settled());
        shown(u"backButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
        const KeyWalk candidates = walkThereAndBack(window, 40);
        QVERIFY2(candidates.ok(), qPrintable(candidates.text()));
        missing = candidates.missing({u"candidateStatesHelp"_qs, u"adminRefresh"_qs, u"candidateSearch"_qs,
                                      u"candidateSelect"_qs, u"candidateLink"_qs, u"candidateListen"_qs,
                                      u"candidatePromote"_qs, u"candidateResolve"_qs, u"candidateSetStream"_qs,
                                      u"candidateReject"_qs, u"candidateHistory"_qs});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(top()->objectName(), u"adminHomeScreen"_qs);

        pushRoute(u"/admin/stations"_qs);
        QTRY_COMPARE(top()->objectName(), u"editorialListsScreen"_qs);
        QTRY_VERIFY(shown(u"editorialRowOpen"_qs));
        QTRY_VERIFY(settled());
        shown(u"backButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
        const KeyWalk lists = walkRound(window);
        QVERIFY2(lists.round, qPrintable(lists.text()));
        QVERIFY2(lists.problems.isEmpty(), qPrintable(lists.text()));
        missing = lists.missing({u"editorialHelpToggle"_qs, u"adminRefresh"_qs, u"editorialSearch"_qs,
                                 u"editorialRowOpen"_qs});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QVERIFY(tabUntil(window, u"editorialRowOpen"_qs));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"stationEditorScreen"_qs);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(top()->objectName(), u"editorialListsScreen"_qs);
    }

    void screenshots()
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        start(kAdmin);
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            account().setThemeMode(mode);
            const QString suffix = mode == ThemeMode::Dark ? u"-dark.png"_qs : u"-light.png"_qs;
            pushRoute(u"/admin"_qs);
            QTRY_VERIFY(shown(u"adminOverview"_qs));
            QVERIFY(!shown(u"appBanner"_qs));
            QVERIFY(saveScreenshot(window, dir, u"admin-dashboard"_qs + suffix));
            pushRoute(u"/admin/dups"_qs);
            QTRY_VERIFY(dupModel() && dupModel()->items().size() == 50);
            key('j');
            QTRY_VERIFY(dupModel()->card(dupModel()->items()[1].id));
            QMetaObject::invokeMethod(dupModel()->card(dupModel()->items()[1].id), "toggleCompare");
            QVERIFY(saveScreenshot(window, dir, u"admin-dups"_qs + suffix, 800));
            QVERIFY(click(u"adminSectionMenu"_qs));
            QTRY_VERIFY(shown(u"adminSection_candidates"_qs));
            QVERIFY(QMetaObject::invokeMethod(shown(u"adminSection_candidates"_qs), "triggered"));
            QTRY_VERIFY(candidateModel() && candidateModel()->items().size() == 50);
            key('x');
            key('j');
            QVERIFY(saveScreenshot(window, dir, u"admin-candidates"_qs + suffix, 800));
            QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));
            account().clearOidcTokens();
            pushRoute(u"/admin"_qs);
            QTRY_VERIFY(shown(u"adminRefusal"_qs));
            QVERIFY(saveScreenshot(window, dir, u"admin-refused"_qs + suffix));
            QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));
            signIn(kAdmin);
            QTRY_VERIFY(container->adminAccess().isAdmin());
        }
        // With the keyboard's focus on a control, at the narrowest and the widest width.
        const auto themed = [&](bool dark) {
            account().setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
            QTRY_VERIFY(!container->appTheme().isAnimating());
        };
        pushRoute(u"/admin"_qs);
        QTRY_VERIFY(shown(u"adminOverview"_qs));
        QVERIFY(tabUntil(window, u"dashboardLine_Catalog duplicates"_qs));
        QVERIFY(saveAtWidthsAndThemes(window, dir, u"admin-dashboard-focus"_qs, themed));
        pushRoute(u"/admin/dups"_qs);
        QTRY_VERIFY(dupModel() && dupModel()->items().size() == 50);
        QVERIFY(tabUntil(window, u"mergeCheck"_qs));
        QVERIFY(saveAtWidthsAndThemes(window, dir, u"admin-dups-focus"_qs, themed));
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        pushRoute(u"/admin/candidates"_qs);
        QTRY_VERIFY(candidateModel() && candidateModel()->items().size() == 50);
        QVERIFY(tabUntil(window, u"candidateListen"_qs));
        QVERIFY(saveAtWidthsAndThemes(window, dir, u"admin-candidates-focus"_qs, themed));
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        pushRoute(u"/admin/stations"_qs);
        QTRY_VERIFY(shown(u"editorialRowOpen"_qs));
        QVERIFY(tabUntil(window, u"editorialRowOpen"_qs));
        QVERIFY(saveAtWidthsAndThemes(window, dir, u"admin-editorial-focus"_qs, themed));
        // A search applied: its clear button holds the focus.
        QVERIFY(tabUntil(window, u"editorialSearch"_qs, true));
        typeKeys(window, u"KBAA"_qs);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(shown(u"editorialSearchClear"_qs));
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_COMPARE(focusedName(window), u"editorialSearchClear"_qs);
        QVERIFY(saveAtWidthsAndThemes(window, dir, u"admin-editorial-clear-focus"_qs, themed));
    }
};

QTEST_MAIN(TestAdminScreens)
#include "tst_admin_screens.moc"
