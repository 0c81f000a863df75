// The editorial lists screen in the real Main.qml over a container against the stand-in, signed in as
// an administrator: the help panel and its choice across lists, search from two characters on, the
// chips, promote and unpromote from the rows with their snack bars and dialog, and a row opening the
// station editor. Run again on a real X server (Xvfb) for the screenshots in both themes.
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/admin/EditorialListsModel.h"
#include "quillon/providers/Quillon.h"

#include "AppWindow.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The app's QML module is a static plugin here, so nothing else would make the linker keep it;
// without this line the engine could not find the types that Main.qml imports.
Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {
// installConfigRoutes() serves this to the app of each test, so all of them run under the same
// flags.
const QByteArray kConfig = R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"remoteControl":false}})";
} // namespace

// Each test runs against its own server, container and engine. init() starts the server, start()
// builds the app on it and signs in, open() pushes the screen and hands back its model, and
// cleanup() takes it all down again. The tests act through clicks and key presses on items found
// by object name, then compare what the rows show with the requests the server recorded.
class TestEditorialListsScreen : public QObject, AppWindowItems
{
    Q_OBJECT

    std::unique_ptr<StandinServer> server;
    // One directory serves the whole run, while the container that is given it is new for each
    // test.
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    // Declared after the container so that it is destroyed before it, in the same order as in
    // cleanup().
    std::unique_ptr<QQmlApplicationEngine> engine;

    // A reference into the container, so it may be used only between start() and cleanup().
    QuillonNotifier &account() { return container->quillon().store(); }
    void start()
    {
        // The server must already be listening, since its base URL goes into the container; the
        // engine then loads the window over that container.
        container = appWindowContainer(server->baseUrl(), dir);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = openAppWindow(*engine, *container);
        QVERIFY(window);
        signInAs(account(), u"admin-token"_qs);
        // The administrator's rights arrive some time after the sign-in. Waiting here keeps open()
        // from pushing an admin route for an account that does not have them yet.
        QTRY_VERIFY(container->adminAccess().isAdmin());
        window->requestActivate();
        // An item gets the active focus only in an active window, and search() needs that for its
        // key presses.
        QVERIFY(QTest::qWaitForWindowActive(window));
    }
    // The screen, opened by its route, with its first list loaded.
    EditorialListsModel *open()
    {
        QVariant result;
        QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, u"/admin/stations"_qs));
        // The order of the checks matters: the model is null until the screen's body exists, and
        // its controller may be null after that. settled() makes sure that later clicks do not
        // land on a moving screen. On a timeout the caller gets null, which the tests check.
        if (!QTest::qWaitFor([this] { return model() && model()->controller() && !model()->controller()->isLoading() && settled(); }))
            return nullptr;
        return model();
    }
    EditorialListsModel *model()
    {
        // Looked up afresh on each call, so that while open() waits it finds the body as soon as
        // the pushed screen has created it.
        QQuickItem *body = item(u"editorialListsBody"_qs);
        return body ? body->property("model").value<EditorialListsModel *>() : nullptr;
    }
    // Null when no such row shows, which the tests take as the sign that a row has gone.
    QQuickItem *row(const QString &uuid) const { return shown(u"editorialRow_"_qs + uuid); }
    QString rowText(const QString &uuid, const QString &part) const
    {
        QQuickItem *r = row(uuid);
        QQuickItem *found = r ? findItem(r, part) : nullptr;
        // A missing row or part gives a text such as "<no editorialRowNotes>" instead of an empty
        // one, so a failed comparison names what was not found and cannot pass for an empty label.
        return found ? found->property("text").toString() : QStringLiteral("<no %1>").arg(part);
    }
    // A click in the middle of the item, as a user's.
    bool tap(QQuickItem *target) const
    {
        // The click below goes to a point in the window, whatever lies there, so a hidden or
        // disabled target has to be turned down first.
        if (!target || !target->isVisible() || !target->isEnabled())
            return false;
        // The centre is mapped from the item's coordinates to the window's: an item of 80 by 40
        // whose corner is at (10, 100) is clicked at (50, 120).
        QTest::mouseClick(window, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
        return true;
    }
    bool tap(const QString &name) const { return tap(shown(name)); }
    bool tapIn(const QString &uuid, const QString &part) const
    {
        QQuickItem *r = row(uuid);
        // The object names of the parts repeat from row to row, so the part is looked for inside
        // its own row only.
        return r && tap(findItem(r, part));
    }
    int rowCount() const
    {
        QQuickItem *list = shown(u"pagedList"_qs);
        // -1 tells a list that does not show from one that shows with no rows.
        return list ? list->property("count").toInt() : -1;
    }
    // From the top of the list to its topmost row.
    qreal gapAboveRows() const
    {
        QQuickItem *list = shown(u"pagedList"_qs);
        // With no row visible this start value is returned, so a wait for a small gap goes on
        // instead of passing on an empty list.
        qreal top = 1e9;
        // The content item can hold more than the station rows, hence the check of the name.
        // Positions are mapped to the list itself, so scrolling counts: a row at 200 in the
        // content, scrolled by 190, gives 10.
        for (QQuickItem *r : list->property("contentItem").value<QQuickItem *>()->childItems())
            if (r->isVisible() && r->objectName().startsWith(u"editorialRow_"))
                top = std::min(top, r->mapToItem(list, QPointF(0, 0)).y());
        return top;
    }
    // Shares its name with the test below; Qt Test runs only the slot without arguments. The text
    // has to be plain ASCII, as it is typed character by character.
    void search(const QString &text)
    {
        QQuickItem *field = shown(u"editorialSearch"_qs);
        QVERIFY(field);
        // The keys add to what the field holds, so a second search would otherwise be typed onto
        // the end of the first.
        field->setProperty("text", QString());
        field->forceActiveFocus();
        for (const char c : text.toLatin1())
            QTest::keyClick(window, c);
        QTest::keyClick(window, Qt::Key_Return);
    }
    // An edit request opens the station editor on top of the lists; back from it, the lists are as left.
    void backFromEditor(const QString &uuid)
    {
        QTRY_COMPARE(top()->objectName(), u"stationEditorScreen"_qs);
        QCOMPARE(top()->property("uuid").toString(), uuid);
        // The push must have come to rest before the pop, and the pop before the caller's next
        // click, which aims at a fixed point.
        QTRY_VERIFY(settled());
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pop"));
        QTRY_COMPARE(top()->objectName(), u"editorialListsScreen"_qs);
        QTRY_VERIFY(settled());
    }
    int gets(const QByteArray &path) const
    {
        int n = 0;
        // Only GET counts, as it stands for a list being loaded. An unchanged number after an
        // action shows that the row was changed in place.
        for (const RecordedRequest &r : server->requestsTo(path))
            n += r.method == "GET" ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void initTestCase() { registerQmlTypes(); }
    void init()
    {
        // A fresh stand-in each time: promotions change its lists.
        server = std::make_unique<StandinServer>();
        QVERIFY(server->start());
        installDemoRoutes(*server, {});
        installConfigRoutes(*server, kConfig);
    }
    void cleanup()
    {
        // The engine goes first because its QML objects use the container, and the container goes
        // before the server it talks to. The short waits let the event loop carry out deletions
        // that were put off.
        engine.reset();
        flushSceneGraph();
        window = nullptr;
        QTest::qWait(50);
        container.reset();
        QTest::qWait(20);
        server.reset();
    }

    // It opens on "Overrides" with its help; hiding the help holds across lists, and the chips, the
    // caption and the rows follow the list chosen.
    void helpAndLists()
    {
        start();
        EditorialListsModel *m = open();
        QVERIFY(m);
        QCOMPARE(top()->objectName(), u"editorialListsScreen"_qs);
        QVERIFY(shown(u"editorialChip_overrides"_qs)->property("checked").toBool());
        QCOMPARE(text(u"editorialCaption"_qs), u"Stations with an admin override, newest change first"_qs);
        QTRY_VERIFY(shown(u"helpPanel"_qs));
        QCOMPARE(text(u"helpPanelLabel"_qs), u"Overrides"_qs);
        QVERIFY(text(u"helpPanelText"_qs).startsWith(u"Every station that has an admin override row."_qs));
        QCOMPARE(rowCount(), 6);
        // The character before the second number is the minus sign U+2212, not a hyphen, and the
        // comparison tells them apart.
        QCOMPARE(rowText(u"dup1-0"_qs, u"editorialRowSummary"_qs), u"name, +1 tags, \u22121 tags"_qs);
        QCOMPARE(rowText(u"dup2-1"_qs, u"editorialRowSummary"_qs), u"hidden"_qs);
        QCOMPARE(rowText(u"dup5-0"_qs, u"editorialRowSummary"_qs), u"notes only"_qs);
        QCOMPARE(rowText(u"dup5-0"_qs, u"editorialRowNotes"_qs), u"Checked by hand; leave as it is"_qs);
        // Only the first line is compared; what follows the line break is left open.
        QVERIFY(rowText(u"dup2-1"_qs, u"editorialRowTrailing"_qs).startsWith(u"unlisted\n"_qs));

        QCOMPARE(m->helpTooltip(), u"Hide explanation"_qs);
        QVERIFY(tap(u"editorialHelpToggle"_qs));
        QTRY_VERIFY(!shown(u"helpPanel"_qs));
        QCOMPARE(m->helpTooltip(), u"What is this list?"_qs);
        // The rows move up into the panel's place.
        QTRY_VERIFY(gapAboveRows() < 12);
        QVERIFY(tap(u"editorialChip_hidden"_qs));
        QTRY_COMPARE(rowCount(), 1);
        QCOMPARE(text(u"editorialCaption"_qs), u"Unlisted by an override"_qs);
        QVERIFY(!shown(u"helpPanel"_qs));
        QVERIFY(!shown(u"editorialChip_overrides"_qs)->property("checked").toBool());
        QVERIFY(shown(u"editorialChip_hidden"_qs)->property("checked").toBool());
        QVERIFY(tap(u"editorialHelpToggle"_qs));
        // The help comes back with the text of the list now chosen, not of the one it was hidden
        // on.
        QTRY_COMPARE(text(u"helpPanelLabel"_qs), u"Hidden"_qs);

        // The merged list: "Open canonical" asks for the survivor's editor, the row for its own.
        QSignalSpy edits(m, &EditorialListsModel::editRequested);
        QVERIFY(tap(u"editorialChip_merged"_qs));
        QTRY_VERIFY(row(u"dup3-1"_qs));
        QVERIFY(tapIn(u"dup3-1"_qs, u"openCanonical"_qs));
        QTRY_COMPARE(edits.size(), 1);
        // dup3-1 was merged into dup3-0, so the button on its row has to name the other station.
        QCOMPARE(edits[0][0].toString(), u"dup3-0"_qs);
        backFromEditor(u"dup3-0"_qs);
        QVERIFY(tapIn(u"dup3-1"_qs, u"editorialRowTitle"_qs));
        QTRY_COMPARE(edits.size(), 2);
        QCOMPARE(edits[1][0].toString(), u"dup3-1"_qs);
        backFromEditor(u"dup3-1"_qs);
    }

    // One character keeps the list and selects no chip; from two the search results show; a chip clears
    // the search and its field.
    void search()
    {
        start();
        EditorialListsModel *m = open();
        QVERIFY(m);
        search(u"L"_qs);
        QTRY_COMPARE(text(u"editorialCaption"_qs), u"Search results for \"L\""_qs);
        QCOMPARE(rowCount(), 6);
        QVERIFY(shown(u"helpPanel"_qs));
        for (const char *key : {"overrides", "hidden", "merged", "promoted", "promotable"})
            QVERIFY(!shown(u"editorialChip_"_qs + QLatin1String(key))->property("checked").toBool());
        QVERIFY(shown(u"editorialSearchClear"_qs));
        // No request at all went out for the single character; the six rows above are still the
        // overrides.
        QCOMPARE(gets("/api/admin/stations/search"), 0);

        // The spaces around the text are dropped both in the caption and in the query sent.
        search(u"  Late Shift "_qs);
        QTRY_COMPARE(text(u"editorialCaption"_qs), u"Search results for \"Late Shift\""_qs);
        QTRY_VERIFY(row(u"user-station-7"_qs));
        QCOMPARE(rowCount(), 1);
        QVERIFY(!shown(u"helpPanel"_qs));
        QTRY_VERIFY(gapAboveRows() < 12);
        QCOMPARE(rowText(u"user-station-7"_qs, u"editorialRowDetails"_qs), u"local · Germany · listed"_qs);
        // The first recorded search already carries the whole text, so no request went out for a
        // part of it while it was typed. Had none been sent, value(0) would give an empty record
        // and the comparison would fail.
        QCOMPARE(server->requestsTo("/api/admin/stations/search").value(0).queryValue(u"q"_qs),
                 std::optional<QString>(u"Late Shift"_qs));
        QSignalSpy edits(m, &EditorialListsModel::editRequested);
        QVERIFY(tapIn(u"user-station-7"_qs, u"editorialRowOpen"_qs));
        QTRY_COMPARE(edits.size(), 1);
        QCOMPARE(edits[0][0].toString(), u"user-station-7"_qs);
        backFromEditor(u"user-station-7"_qs);

        search(u"nothing like it"_qs);
        QTRY_COMPARE(text(u"emptyText"_qs), u"No station matches \"nothing like it\""_qs);

        QVERIFY(tap(u"editorialChip_promoted"_qs));
        QTRY_COMPARE(text(u"editorialCaption"_qs), u"Users' stations moved into the catalog (source = local)"_qs);
        QCOMPARE(shown(u"editorialSearch"_qs)->property("text").toString(), QString());
        QVERIFY(!shown(u"editorialSearchClear"_qs));
        QVERIFY(shown(u"editorialChip_promoted"_qs)->property("checked").toBool());
        QTRY_COMPARE(rowCount(), 2);
        QTRY_VERIFY(shown(u"helpPanel"_qs));

        // The clear button empties the field and shows the list again.
        search(u"KBAA"_qs);
        QTRY_VERIFY(m->searching());
        QVERIFY(tap(u"editorialSearchClear"_qs));
        QTRY_VERIFY(!m->searching());
        QCOMPARE(shown(u"editorialSearch"_qs)->property("text").toString(), QString());
        // Two rows are the promoted list, the one chosen before the search, and not the six
        // overrides the screen opens on.
        QTRY_COMPARE(rowCount(), 2);
    }

    // A promoted row goes without the list loading again and the snack bar, which stays, names the
    // probe; its "Edit" asks for the editor. A refused promote leaves the row and names the reason.
    void promote()
    {
        start();
        EditorialListsModel *m = open();
        QVERIFY(m);
        QVERIFY(tap(u"editorialChip_promotable"_qs));
        QTRY_VERIFY(row(u"user-station-3"_qs));
        QCOMPARE(rowCount(), 6);
        // The count to compare with after the promotion below: it must still be 1 then.
        QCOMPARE(gets("/api/admin/stations/promotable"), 1);
        QVERIFY(rowText(u"user-station-6"_qs, u"editorialRowDetails"_qs).endsWith(u" · user u-42"_qs));

        server->script("POST", "/api/admin/stations/user-station-4/promote",
                       StandinResponse::json("{\"error\":\"probe crashed\"}", 500));
        QVERIFY(tapIn(u"user-station-4"_qs, u"promoteButton"_qs));
        QTRY_COMPARE(text(u"snackText"_qs), u"Promote failed: probe crashed"_qs);
        QVERIFY(!shown(u"snackAction"_qs));
        QVERIFY(row(u"user-station-4"_qs));
        // After a refusal the button has to work again, so that the promotion can be retried.
        QTRY_VERIFY(findItem(row(u"user-station-4"_qs), u"promoteButton"_qs)->isEnabled());

        StandinResponse slow = StandinResponse::json("{\"probe\":{\"status\":\"unreachable\",\"detail\":\"connection refused\"}}");
        // The answer is held back for 400 ms, or the disabled button and its spinner could be gone
        // before the checks look at them.
        slow.delay = std::chrono::milliseconds(400);
        server->script("POST", "/api/admin/stations/user-station-3/promote", slow);
        QVERIFY(tapIn(u"user-station-3"_qs, u"promoteButton"_qs));
        QTRY_VERIFY(!findItem(row(u"user-station-3"_qs), u"promoteButton"_qs)->isEnabled());
        QVERIFY(findItem(row(u"user-station-3"_qs), u"buttonSpinner"_qs)->isVisible());
        // Only the row being promoted is blocked; the others stay usable meanwhile.
        QVERIFY(findItem(row(u"user-station-1"_qs), u"promoteButton"_qs)->isEnabled());
        QTRY_VERIFY(!row(u"user-station-3"_qs));
        QCOMPARE(rowCount(), 5);
        // An unreachable probe does not undo the promotion: the row goes all the same, and the
        // status and its detail are only reported.
        QCOMPARE(text(u"snackText"_qs), u"Promoted \"Radio Bairro\" \u2014 probe: unreachable (connection refused)"_qs);
        QCOMPARE(server->requestsTo("/api/admin/stations/user-station-3/promote").size(), 1);
        QCOMPARE(gets("/api/admin/stations/promotable"), 1);
        QTest::qWait(4500); // longer than a plain snack bar stays
        QVERIFY(shown(u"snackText"_qs));
        QSignalSpy edits(m, &EditorialListsModel::editRequested);
        QCOMPARE(text(u"snackAction"_qs), u"Edit"_qs);
        QVERIFY(tap(u"snackAction"_qs));
        QTRY_COMPARE(edits.size(), 1);
        QCOMPARE(edits[0][0].toString(), u"user-station-3"_qs);
        backFromEditor(u"user-station-3"_qs);
        QTRY_VERIFY(!shown(u"snackBar"_qs));
    }

    // Unpromote asks first: Cancel sends nothing, "Unpromote" sends the request and the row goes.
    void unpromote()
    {
        start();
        EditorialListsModel *m = open();
        QVERIFY(m);
        QVERIFY(tap(u"editorialChip_promoted"_qs));
        QTRY_VERIFY(row(u"user-station-8"_qs));
        QVERIFY(rowText(u"user-station-8"_qs, u"editorialRowDetails"_qs).startsWith(u"listed · promoted "_qs));
        QVERIFY(tapIn(u"user-station-8"_qs, u"unpromoteButton"_qs));
        QTRY_VERIFY(shown(u"unpromoteConfirm"_qs));
        QCOMPARE(text(u"unpromoteDialogText"_qs),
                 u"\"Gardeners' Hour\" leaves the catalog and goes back to being the user's private station."_qs);
        QVERIFY(tap(u"unpromoteCancel"_qs));
        QTRY_VERIFY(!shown(u"unpromoteConfirm"_qs));
        // That nothing is sent cannot be waited for, so a wrongly sent request gets 100 ms to
        // arrive before the count.
        QTest::qWait(100);
        QCOMPARE(server->requestsTo("/api/admin/stations/user-station-8/promote").size(), 0);

        QVERIFY(tapIn(u"user-station-8"_qs, u"unpromoteButton"_qs));
        QTRY_VERIFY(shown(u"unpromoteConfirm"_qs));
        QVERIFY(tap(u"unpromoteConfirm"_qs));
        QTRY_VERIFY(!row(u"user-station-8"_qs));
        QCOMPARE(rowCount(), 1);
        // Promoting and unpromoting share one path and differ only in the method.
        QCOMPARE(server->requestsTo("/api/admin/stations/user-station-8/promote").value(0).method, QByteArray("DELETE"));
        // The list was loaded once, when its chip was chosen, so the row went without a reload.
        QCOMPARE(gets("/api/admin/stations/promoted"), 1);
        QVERIFY(m->busy().isEmpty());
    }

    // The overrides with their help, the promotable list and a search, in both themes.
    void screenshots()
    {
        // This is the folder for the pictures; it hides the member of the same name, which start()
        // still uses.
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        start();
        // Both passes share one app and one server, so what the light pass promotes is missing
        // from the dark one.
        for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
            account().setThemeMode(mode);
            const QString suffix = mode == ThemeMode::Dark ? u"-dark.png"_qs : u"-light.png"_qs;
            EditorialListsModel *m = open();
            QVERIFY(m);
            QTRY_VERIFY(shown(u"helpPanel"_qs));
            QVERIFY(saveScreenshot(window, dir, u"admin-editorial-overrides"_qs + suffix, 600));
            QVERIFY(tap(u"editorialChip_promotable"_qs));
            QTRY_VERIFY(row(u"user-station-2"_qs));
            QVERIFY(tap(u"editorialHelpToggle"_qs));
            // One promote still running (its spinner), one answered (the snack bar); each theme its own.
            StandinResponse slow = StandinResponse::json("{\"probe\":{\"status\":\"ok\"}}");
            // Long enough for the spinner to be still running when the picture is taken.
            slow.delay = std::chrono::milliseconds(3000);
            server->script("POST", "/api/admin/stations/user-station-2/promote", slow);
            QVERIFY(tapIn(u"user-station-2"_qs, u"promoteButton"_qs));
            QVERIFY(tapIn(mode == ThemeMode::Dark ? u"user-station-6"_qs : u"user-station-3"_qs, u"promoteButton"_qs));
            // A refused promotion shows no action, so this also tells that the second one
            // succeeded.
            QTRY_VERIFY(shown(u"snackAction"_qs));
            QVERIFY(saveScreenshot(window, dir, u"admin-editorial-promotable"_qs + suffix, 600));
            search(u"dup"_qs);
            QTRY_VERIFY(m->searching() && m->controller() && m->controller()->count() > 0);
            QVERIFY(saveScreenshot(window, dir, u"admin-editorial-search"_qs + suffix, 600));
            // The next pass opens the screen anew from the root.
            QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));
            // Longer than the 3000 ms answer above, so the promotion still running ends before the
            // next pass begins.
            QTest::qWait(3200);
        }
    }
};

// Q_OBJECT is used in a .cpp file here, so the generated .moc has to be included at its end, after
// the class.
QTEST_MAIN(TestEditorialListsScreen)
#include "tst_editorial_lists_screen.moc"
