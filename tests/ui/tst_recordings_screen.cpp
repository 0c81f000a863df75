// The recordings screen from the real QML offscreen over the app's container and the stand-in's demo
// library: the sign-in gate, folders and the breadcrumb, back requests, the filter with its one
// held-back server search, the sort kept in the preferences, a bulk delete in one request, a failed
// swipe delete that brings its row back, and picked files in the upload rows. Run under Xvfb with
// "screenshots", it saves the screen in both themes.
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "platform/FilePicker.h"
#include "platform/SecureStore.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "providers/recordings/RecordingsScreenModel.h"
#include "providers/recordings/UploadsNotifier.h"
#include "providers/shell/RemoteConfigNotifier.h"
#include "quillon/providers/Quillon.h"
#include "theme/AppTheme.h"

#include "AppScene.h"
#include "KeyboardWalk.h"
#include "QmlScene.h"
#include "Screenshots.h"
#include "StandinRoutes.h"
#include "StandinSchedules.h"
#include "StandinMedia.h"
#include "StandinRecordings.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {


const QByteArray kConfig =
    R"({"schemaVersion":1,"ttlSeconds":900,"flags":{"recordings":true,"uploads":true,"micRecording":true,"scheduledRecordings":false}})";

} // namespace

class TestRecordingsScreen : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinRecordings> library;
    std::unique_ptr<QTemporaryDir> dir;
    std::shared_ptr<Preferences> prefs;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<FixedFilePicker> picker;
    std::unique_ptr<Container> container;
    std::unique_ptr<QmlScene> scene;
    QQuickItem *stack = nullptr;
    // Each test has an account of its own, so one test's deletions are not the next one's library.
    QString token;
    int tests = 0;

    void start(QSize size = {520, 820})
    {
        await(container->remoteConfig().refresh());
        scene = std::make_unique<QmlScene>(size);
        scene->engine().rootContext()->setContextProperty(u"appContainer"_s, container.get());
        QVERIFY(scene->load(appSceneQml, {{u"container"_s, QVariant::fromValue<QObject *>(container.get())}}));
        scene->root()->setSize(size);
        stack = scene->item(u"stack"_s);
        QVERIFY(stack);
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
    }
    void signIn()
    {
        container->quillon().store().setOidcTokens(token, QDateTime::currentDateTimeUtc().addSecs(3600), u"refresh"_s);
    }
    QQuickItem *top() const { return stack->property("currentItem").value<QQuickItem *>(); }
    void open()
    {
        QVERIFY(QMetaObject::invokeMethod(stack, "push", Q_ARG(QString, u"RecordingsScreen"_s),
                                          Q_ARG(QVariant, QVariant(QVariantMap()))));
        QVERIFY(top());
    }
    RecordingsScreenModel *model() const
    {
        QQuickItem *body = top() ? findItem(top(), u"recordingsBody"_s) : nullptr;
        return body ? body->property("model").value<RecordingsScreenModel *>() : nullptr;
    }
    // Under the top screen, or in the overlay (dialogs, snack bars).
    QQuickItem *item(const QString &name) const
    {
        QQuickItem *found = top() ? findItem(top(), name) : nullptr;
        return found ? found : scene->item(name);
    }
    bool shown(const QString &name) const
    {
        QQuickItem *found = item(name);
        for (QQuickItem *p = found; p; p = p->parentItem())
            if (!p->isVisible())
                return false;
        return found != nullptr;
    }
    void tap(QQuickItem *target)
    {
        QVERIFY(target);
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    // The keys of the list's rows as the model has them.
    QStringList rowKeys() const
    {
        QStringList out;
        if (RecordingsScreenModel *m = model())
            for (const RecordingsRow &r : m->rows())
                out << r.key();
        return out;
    }
    void type(const QString &text)
    {
        for (const QChar c : text)
            QTest::keyClick(&scene->window(), c.toLatin1());
    }
    // The top level complete: its two folders and four recordings, so no later load rebuilds the rows.
    // The rows' items come at the list's next layout after the model has them.
    void waitForTopLevel()
    {
        QTRY_COMPARE(rowKeys().size(), 6);
        QTRY_VERIFY(item(u"recordingRow_demo-r07"_s) && item(u"recordingRow_demo-r12"_s));
    }
    // The visible "menuEdit" once its menu has finished opening (a press during its entry goes nowhere).
    QQuickItem *openedEditItem() const
    {
        QQuickItem *found = scene->item(u"menuEdit"_s);
        if (!found || !found->isVisible())
            return nullptr;
        QObject *menu = found->property("menu").value<QObject *>();
        return menu && menu->property("opened").toBool() ? found : nullptr;
    }
    QList<RecordedRequest> searches() const { return server.requestsTo("/api/recordings/search"); }
    bool back() const
    {
        bool used = false;
        QMetaObject::invokeMethod(top(), "handleBack", Q_RETURN_ARG(bool, used));
        return used;
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        installConfigRoutes(server);
        const StandinMedia media = installMediaRoutes(server);
        library = installRecordingRoutes(server, {media, true});
        ScheduleOptions schedules;
        schedules.demo = true;
        installScheduleRoutes(server, schedules);
    }
    void init()
    {
        server.clearScripts();
        server.clearRequests();
        token = u"rec-screen-token-"_s + QString::number(++tests);
        server.script("GET", "/api/config", StandinResponse::json(kConfig), -1);
        dir = std::make_unique<QTemporaryDir>();
        prefs = std::make_shared<Preferences>(dir->filePath(u"prefs.ini"_s));
        clock = std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc());
        picker = std::make_shared<FixedFilePicker>(std::nullopt);
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = prefs;
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.clock = clock;
        o.filePicker = picker;
        o.audioOutput = u"null"_s;
        o.signInBaseUrl = u"http://127.0.0.1:9"_s;
        o.recordingsFolder = dir->filePath(u"captures"_s);
        o.appVersionLoader = []() -> QCoro::Task<QString> { co_return u"1.4.0"_s; };
        container = std::make_unique<Container>(std::move(o));
        container->appTheme().setThemeMode(AppTheme::ThemeMode::Light);
        await(container->quillon().store().hydrate());
    }
    void cleanup()
    {
        scene.reset();
        stack = nullptr;
        container.reset();
        QTest::qWait(20);
    }

    void signedOutShowsTheGate()
    {
        start();
        open();
        QTRY_VERIFY(shown(u"recordingsSignedOut"_s));
        QCOMPARE(item(u"recordingsSignedOut"_s)->property("text").toString(), u"Please log in to view recordings."_s);
        QVERIFY(!shown(u"recordingsToolRow"_s));
    }

    // The top level: folders first (by name), then its own recordings, newest first. A folder shows its
    // subtree's count; entering it shows the breadcrumb, and back requests go up before they leave.
    void foldersTheBreadcrumbAndBack()
    {
        signIn();
        start();
        open();
        QTRY_VERIFY(!model()->loading() && !rowKeys().isEmpty());
        QTRY_COMPARE(rowKeys().mid(0, 2), (QStringList{u"f:demo-f-jazz"_s, u"f:demo-f-talk"_s}));
        QCOMPARE(rowKeys().mid(2), (QStringList{u"r:demo-r07"_s, u"r:demo-r09"_s, u"r:demo-r10"_s, u"r:demo-r12"_s}));
        QTRY_VERIFY(item(u"folderRow_demo-f-jazz"_s));
        QCOMPARE(findItem(item(u"folderRow_demo-f-jazz"_s), u"folderCount"_s)->property("text").toString(),
                 u"4 recordings"_s);
        QVERIFY(!shown(u"recordingsBreadcrumb"_s));
        QVERIFY(model()->canLeave());

        tap(item(u"folderRow_demo-f-jazz"_s));
        QTRY_COMPARE(rowKeys(), (QStringList{u"f:demo-f-live"_s, u"r:demo-r01"_s, u"r:demo-r02"_s}));
        tap(item(u"folderRow_demo-f-live"_s));
        QTRY_COMPARE(rowKeys(), (QStringList{u"r:demo-r03"_s, u"r:demo-r04"_s}));
        QTRY_VERIFY(shown(u"recordingsBreadcrumb"_s));
        QCOMPARE(item(u"crumb_demo-f-live"_s)->property("text").toString(), u"Live sets"_s);

        // Up one level, then the top, then the page goes.
        QVERIFY(back());
        QTRY_COMPARE(rowKeys().first(), u"f:demo-f-live"_s);
        QVERIFY(back());
        QTRY_COMPARE(rowKeys().first(), u"f:demo-f-jazz"_s);
        QVERIFY(!back());
        QVERIFY(model()->canLeave());
    }

    // The breadcrumb reads as one line of text: the folders joined by " › ", the last one no link.
    void theBreadcrumbReadsAsText()
    {
        signIn();
        start();
        open();
        QTRY_VERIFY(item(u"folderRow_demo-f-jazz"_s));
        tap(item(u"folderRow_demo-f-jazz"_s));
        QTRY_VERIFY(item(u"folderRow_demo-f-live"_s));
        tap(item(u"folderRow_demo-f-live"_s));
        QTRY_VERIFY(shown(u"recordingsBreadcrumb"_s) && item(u"crumb_demo-f-live"_s));
        // Every piece that draws, left to right: texts only, no glyph drawn as an icon between them.
        QList<QQuickItem *> pieces;
        const std::function<void(QQuickItem *)> collect = [&](QQuickItem *at) {
            for (QQuickItem *child : at->childItems()) {
                if (!child->isVisible())
                    continue;
                if (child->property("text").isValid() || child->property("iconName").isValid())
                    pieces << child;
                else
                    collect(child);
            }
        };
        collect(item(u"recordingsBreadcrumb"_s));
        std::sort(pieces.begin(), pieces.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).x() < b->mapToScene(QPointF()).x();
        });
        QString line;
        for (QQuickItem *piece : pieces) {
            QVERIFY2(!piece->property("iconName").isValid(), qPrintable(piece->property("iconName").toString()));
            line += piece->property("text").toString();
        }
        QCOMPARE(line, u"Recordings › Jazz › Live sets"_s);
        QVERIFY(item(u"crumb_demo-f-live"_s)->property("font").value<QFont>().bold());
    }

    // On the home screen's recordings tab the usual back requests (Escape, Alt+Left, the mouse's back
    // button) go up one folder; at the top they leave the tab and the screen as they are.
    void homeTabGoesUpAFolderOnBack()
    {
        signIn();
        start();
        QVERIFY(QMetaObject::invokeMethod(stack, "push", Q_ARG(QString, u"HomeScreen"_s),
                                          Q_ARG(QVariant, QVariant(QVariantMap()))));
        QObject *home = top()->property("model").value<QObject *>();
        QVERIFY(home);
        QQuickItem *tab = nullptr;
        QTRY_VERIFY((tab = item(u"homeTab_recordings"_s)) && tab->isVisible());
        QTest::qWait(50); // a signed-in start moves to the user's stations once, after the first frame
        tap(tab);
        QTRY_COMPARE(home->property("currentTab").toString(), u"recordings"_s);
        QTRY_VERIFY(model());
        waitForTopLevel();
        QWindow *window = &scene->window();
        const auto enter = [&](const QString &folder) {
            QTRY_VERIFY(item(u"folderRow_"_s + folder));
            tap(item(u"folderRow_"_s + folder));
            QTRY_COMPARE(container->currentFolder().folderId(), std::optional<QString>(folder));
        };
        enter(u"demo-f-jazz"_s);
        enter(u"demo-f-live"_s);
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(container->currentFolder().folderId(), std::optional<QString>(u"demo-f-jazz"_s));
        QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(container->currentFolder().folderId(), std::optional<QString>());
        enter(u"demo-f-talk"_s);
        QTest::mouseClick(window, Qt::BackButton, {}, QPoint(window->width() / 2, window->height() / 2));
        QTRY_COMPARE(container->currentFolder().folderId(), std::optional<QString>());

        // At the top: nothing moves.
        QTest::keyClick(window, Qt::Key_Escape);
        QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
        QTest::qWait(50);
        QCOMPARE(container->currentFolder().folderId(), std::optional<QString>());
        QCOMPARE(top()->objectName(), u"homeScreen"_s);
        QCOMPARE(home->property("currentTab").toString(), u"recordings"_s);
        QCOMPARE(rowKeys().size(), 6);
    }

    // A folder deleted elsewhere while shown brings the list back to the top, also when it was the last
    // folder (the tree is then empty).
    void aShownFolderThatGoesLeavesForTheTop()
    {
        signIn();
        start();
        open();
        QTRY_VERIFY(model());
        waitForTopLevel();
        const auto enter = [&](const QString &folder) {
            model()->enterFolder(QVariant(folder));
            QTRY_COMPARE(container->currentFolder().folderId(), std::optional<QString>(folder));
        };
        // Inside "talk" while every folder goes (another device): the tree is empty, the list at the top.
        enter(u"demo-f-talk"_s);
        FoldersNotifier &folders = container->folders();
        // Every other folder first (their contents move up), "talk" last.
        for (int guard = 0; guard < 20 && folders.count() > 1; ++guard) {
            for (const RecordingFolder &f : folders.state().folders()) {
                if (f.id != u"demo-f-talk"_s) {
                    await(folders.remove(f.id, false));
                    break;
                }
            }
        }
        QCOMPARE(container->currentFolder().folderId(), std::optional<QString>(u"demo-f-talk"_s));
        await(folders.remove(u"demo-f-talk"_s, false));
        QTRY_COMPARE(folders.count(), 0);
        QTRY_COMPARE(container->currentFolder().folderId(), std::optional<QString>());
        QTRY_VERIFY(!shown(u"recordingsBreadcrumb"_s));
    }

    // One character filters here only; two ask the server 300 ms after the last key, once, for the
    // text typed by then. A hit beyond the local matches comes under "Also matches in notes".
    void theFilterAndItsOneServerSearch()
    {
        signIn();
        start();
        open();
        QTRY_VERIFY(model()->hasRecordings());
        QQuickItem *field = findItem(item(u"recordingsFilter"_s), u"filterField"_s);
        QVERIFY(field);
        scene->window().requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&scene->window()));
        field->forceActiveFocus();
        type(u"s"_s);
        QTRY_COMPARE(model()->filterText(), u"s"_s);
        clock->advance(1000ms);
        QVERIFY(searches().isEmpty());

        type(u"ou"_s);
        clock->advance(200ms);
        type(u"r"_s);
        clock->advance(299ms);
        QVERIFY(searches().isEmpty());
        clock->advance(1ms);
        QTRY_COMPARE(searches().size(), 1);
        QCOMPARE(searches().first().queryValue(u"q"_s), std::optional<QString>(u"sour"_s));
        // "sour" is only in a recording's notes: the server finds it, the local filter does not.
        QTRY_VERIFY(rowKeys().contains(u"d"_s));
        QCOMPARE(rowKeys().last(), u"h:demo-r08"_s);
        QTRY_VERIFY(shown(u"alsoMatches"_s));

        // Clearing empties the hits at once and brings the folders back.
        QVERIFY(QMetaObject::invokeMethod(item(u"recordingsFilter"_s), "clear"));
        QTRY_COMPARE(rowKeys().first(), u"f:demo-f-jazz"_s);
        QVERIFY(!rowKeys().contains(u"d"_s));
        QCOMPARE(searches().size(), 1);
    }

    // The answer for an older text that comes after a newer one is dropped.
    void aLateAnswerForAnOlderTextIsDropped()
    {
        signIn();
        start();
        open();
        QTRY_VERIFY(model()->hasRecordings());
        StandinResponse late = StandinResponse::json(R"([{"id":"demo-r01","snippet":"x"}])");
        late.delay = 1500ms;
        server.script("GET", "/api/recordings/search", late);
        model()->setFilter(u"sou"_s);
        clock->advance(300ms);
        QTRY_COMPARE(searches().size(), 1);
        model()->setFilter(u"sour"_s);
        clock->advance(300ms);
        QTRY_COMPARE(searches().size(), 2);
        QTRY_VERIFY(rowKeys().contains(u"h:demo-r08"_s));
        QTest::qWait(2000); // the first answer arrives meanwhile
        QCOMPARE(rowKeys(), (QStringList{u"d"_s, u"h:demo-r08"_s}));
    }

    void theSortIsKept()
    {
        signIn();
        start();
        open();
        QTRY_COMPARE(rowKeys().size(), 6); // the folders and the top level's four
        model()->setSort(u"title"_s);
        QCOMPARE(prefs->text(u"recordings.sort"_s), std::optional<QString>(u"title"_s));
        QCOMPARE(rowKeys().mid(2), (QStringList{u"r:demo-r12"_s, u"r:demo-r09"_s, u"r:demo-r07"_s, u"r:demo-r10"_s}));
        open(); // another page reads the kept order
        QTRY_VERIFY(model()->hasRecordings());
        QTRY_COMPARE(model()->sortName(), u"title"_s);
    }

    // Two selected (one then hidden by the filter) go in one bulk request; the selection empties.
    void aBulkDeleteSendsOneRequest()
    {
        signIn();
        start();
        open();
        waitForTopLevel();
        QTRY_VERIFY(item(u"recordingRow_demo-r07"_s)); // rows are made at the list's next layout
        QVERIFY(QMetaObject::invokeMethod(item(u"recordingRow_demo-r07"_s), "pressAndHold"));
        QTRY_VERIFY(shown(u"selectionBar"_s));
        QTRY_VERIFY(item(u"recordingRow_demo-r09"_s));
        tap(item(u"recordingRow_demo-r09"_s)); // a tap while selecting selects
        QTRY_COMPARE(model()->selectedCount(), 2);
        QCOMPARE(item(u"selectionCount"_s)->property("text").toString(), u"2 selected"_s);
        model()->setFilter(u"harbour"_s);
        QTRY_COMPARE(rowKeys().size(), 1);

        tap(item(u"bulkDelete"_s));
        QTRY_VERIFY(shown(u"choiceDialogText"_s));
        QCOMPARE(item(u"choiceDialogText"_s)->property("text").toString(), u"Delete 2 recordings?"_s);
        tap(item(u"choice_delete"_s));
        QTRY_COMPARE(server.requestsTo("/api/recordings/bulk").size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(server.requestsTo("/api/recordings/bulk").first().body).object();
        QCOMPARE(body.value(u"ids"_s).toArray().toVariantList(), (QVariantList{u"demo-r07"_s, u"demo-r09"_s}));
        QCOMPARE(body.value(u"delete"_s).toBool(), true);
        QTRY_COMPARE(model()->selectedCount(), 0);
        QTRY_VERIFY(shown(u"recordingsToolRow"_s));
    }

    // The swipe's delete takes the row away at once, the menu's waits for the server; a refusal keeps
    // (or brings back) the row and says so.
    void aFailedDeleteKeepsTheRowAndSaysSo_data()
    {
        QTest::addColumn<bool>("swipe");
        QTest::newRow("swipe") << true;
        QTest::newRow("menu") << false;
    }
    void aFailedDeleteKeepsTheRowAndSaysSo()
    {
        QFETCH(bool, swipe);
        signIn();
        start();
        open();
        QTRY_VERIFY(rowKeys().contains(u"r:demo-r10"_s));
        server.script("DELETE", "/api/recordings/demo-r10", StandinResponse::json("{\"error\":\"locked\"}", 409));
        if (swipe) {
            model()->swipeDelete(u"demo-r10"_s);
            QVERIFY(!rowKeys().contains(u"r:demo-r10"_s));
        } else {
            model()->deleteRecording(u"demo-r10"_s);
        }
        QTRY_VERIFY(shown(u"appSnackText"_s));
        QTRY_COMPARE(item(u"appSnackText"_s)->property("text").toString(), u"Could not delete"_s);
        QVERIFY(rowKeys().contains(u"r:demo-r10"_s));
    }

    // Signed out by the time an action runs: it is reported as not done, and nothing is sent.
    // A sign-out ends the selection with the account it belonged to: nothing of it is left to act on,
    // and an action on a row that was shown is refused, never reported as done.
    void aSignOutEndsTheSelection()
    {
        signIn();
        start();
        open();
        QTRY_VERIFY(rowKeys().contains(u"r:demo-r10"_s));
        model()->toggleSelected(u"demo-r10"_s);
        QCOMPARE(model()->selectedCount(), 1);
        container->quillon().store().clearOidcTokens();
        QCOMPARE(model()->selectedCount(), 0);
        QVERIFY(!model()->selecting());
        QTRY_VERIFY(shown(u"recordingsSignedOut"_s));
        server.clearRequests();
        model()->moveSelected(QVariant());
        model()->swipeDelete(u"demo-r10"_s);
        QTRY_COMPARE(item(u"appSnackText"_s)->property("text").toString(), u"Could not delete"_s);
        QVERIFY(server.requestsTo("/api/recordings/bulk").isEmpty());
        QVERIFY(server.requestsTo("/api/recordings/demo-r10").isEmpty());
    }

    // The row menu's Edit opens the editor on that recording; back returns to the list.
    void editOpensTheEditor()
    {
        signIn();
        start();
        open();
        waitForTopLevel();
        tap(findItem(item(u"recordingRow_demo-r09"_s), u"recordingMenuButton"_s));
        QTRY_VERIFY(openedEditItem());
        tap(openedEditItem());
        QTRY_COMPARE(top()->objectName(), u"recordingEditScreen"_s);
        QCOMPARE(top()->property("recording").value<Recording>().id, u"demo-r09"_s);
        QVERIFY(QMetaObject::invokeMethod(stack, "pop"));
        QTRY_COMPARE(top()->objectName(), u"recordingsScreen"_s);
    }

    // A click on an entry of a row's menu acts on that entry alone: the row beneath neither plays its
    // recording nor opens its folder, also when the click lands while the menu is still opening.
    void aMenuEntryActsAloneOnItsRow_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("early");
        for (const bool early : {true, false}) {
            const char *when = early ? ", while the menu opens" : "";
            for (const char *entry : {"menuEdit", "menuSave", "menuMove", "menuSelect", "menuDelete"})
                QTest::addRow("recording, %s%s", entry, when)
                    << u"recordingRow_demo-r09"_s << u"recordingMenuButton"_s << QString::fromLatin1(entry) << early;
            for (const char *entry : {"folderRename", "folderMove", "folderDelete"})
                QTest::addRow("folder, %s%s", entry, when)
                    << u"folderRow_demo-f-jazz"_s << u"folderMenuButton"_s << QString::fromLatin1(entry) << early;
        }
    }
    void aMenuEntryActsAloneOnItsRow()
    {
        QFETCH(QString, row);
        QFETCH(QString, button);
        QFETCH(QString, entry);
        QFETCH(bool, early);
        signIn();
        start();
        open();
        waitForTopLevel();
        const QPointer<RecordingsScreenModel> screen = model();
        QVERIFY(screen);
        const QVariant folderBefore = screen->property("currentFolder");
        QTRY_VERIFY(item(row)); // the list makes its rows a moment after the screen shows
        tap(findItem(item(row), button));
        QQuickItem *choice = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((choice = scene->item(entry)) && choice->isVisible(), 5000);
        QObject *menu = choice->property("menu").value<QObject *>();
        QVERIFY(menu);
        if (!early)
            QTRY_VERIFY(menu->property("opened").toBool());
        const QPoint at = choice->mapToScene(QPointF(choice->width() / 2, choice->height() / 2)).toPoint();
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, at);
        // A second click at once: a double click, or an impatient user, while the menu is closing.
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, at, 30);
        QTRY_VERIFY(!menu->property("visible").toBool());
        // Long enough for a click that went through to have started playing or opened the folder.
        QTest::qWait(300);
        QVERIFY2(!container->audioPlayer().state().recording, "the row beneath played its recording");
        QVERIFY(screen);
        QCOMPARE(screen->property("currentFolder"), folderBefore);
    }

    // A press beside an open menu only closes it, as desktop menus do: the row it lands on neither plays
    // nor opens.
    void aPressBesideAnOpenMenuOnlyClosesIt_data()
    {
        QTest::addColumn<QString>("beneath");
        QTest::newRow("a recording row") << u"recordingRow_demo-r12"_s;
        QTest::newRow("a folder row") << u"folderRow_demo-f-talk"_s;
    }
    void aPressBesideAnOpenMenuOnlyClosesIt()
    {
        QFETCH(QString, beneath);
        signIn();
        start();
        open();
        waitForTopLevel();
        const QPointer<RecordingsScreenModel> screen = model();
        const QVariant folderBefore = screen->property("currentFolder");
        tap(findItem(item(u"recordingRow_demo-r09"_s), u"recordingMenuButton"_s));
        QTRY_VERIFY(openedEditItem());
        QObject *menu = openedEditItem()->property("menu").value<QObject *>();
        QQuickItem *row = item(beneath);
        QVERIFY(row);
        // The row's start, away from the menu, which opens at the row's end.
        QTest::mouseClick(&scene->window(), Qt::LeftButton, {}, row->mapToScene(QPointF(24, row->height() / 2)).toPoint());
        QTRY_VERIFY(!menu->property("visible").toBool());
        QTest::qWait(300);
        QVERIFY2(!container->audioPlayer().state().recording, "the row beneath played its recording");
        QVERIFY(screen);
        QCOMPARE(screen->property("currentFolder"), folderBefore);
        QCOMPARE(top()->objectName(), u"recordingsScreen"_s);
    }

    // Picked files show as upload rows and land in the folder shown.
    // A library of thousands is built away from the window's thread: its rows still follow every change
    // in the server's order, and a build overtaken by the user's own change (the filter) is dropped, not
    // laid over it.
    void aLargeLibraryFollowsItsChanges()
    {
        constexpr int kCount = 1500;
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-30);
        auto recording = [&](int i) {
            return QJsonObject{{u"id"_s, u"big-%1"_s.arg(i, 4, 10, QChar(u'0'))},
                               {u"startedAt"_s, base.addSecs(i * 60).toString(Qt::ISODateWithMs)},
                               {u"trackTitle"_s, u"Take %1"_s.arg(i, 4, 10, QChar(u'0'))},
                               {u"source"_s, u"mic"_s},
                               {u"durationS"_s, 30}};
        };
        for (int i = 0; i < kCount; ++i)
            library->add(token, recording(i));
        // The top level's recordings as the screen orders them: the newest first.
        const auto expected = [this] {
            QList<QJsonObject> all = library->recordings(token);
            all.removeIf([](const QJsonObject &r) { return r.contains(u"folderId"_s) && !r.value(u"folderId"_s).isNull(); });
            std::stable_sort(all.begin(), all.end(), [](const QJsonObject &a, const QJsonObject &b) {
                return QDateTime::fromString(a.value(u"startedAt"_s).toString(), Qt::ISODateWithMs) >
                       QDateTime::fromString(b.value(u"startedAt"_s).toString(), Qt::ISODateWithMs);
            });
            QStringList keys;
            for (const QJsonObject &r : all)
                keys << u"r:"_s + r.value(u"id"_s).toString();
            return keys;
        };
        const auto shownRecordings = [this] {
            QStringList keys = rowKeys();
            keys.removeIf([](const QString &k) { return !k.startsWith(u"r:"); });
            return keys;
        };
        signIn();
        start();
        open();
        QTRY_VERIFY_WITH_TIMEOUT(shownRecordings().size() >= kCount, 20000);
        QCOMPARE(shownRecordings(), expected());

        // A new one at the top and one gone from the middle, read again as after an upload.
        library->add(token, recording(kCount + 1));
        await(container->recordingsLibrary().deleteRecording(u"big-0700"_s));
        QTRY_COMPARE_WITH_TIMEOUT(shownRecordings(), expected(), 20000);
        QVERIFY(shownRecordings().contains(u"r:big-1501"_s) && !shownRecordings().contains(u"r:big-0700"_s));

        // A reload's build under way when the filter changes: the filter's rows stay.
        library->add(token, recording(kCount + 2));
        await(container->recordingsLibrary().reloadAfterUpload());
        QCoreApplication::processEvents(); // the build starts
        model()->setFilter(u"Take 0042"_s);
        QCOMPARE(shownRecordings(), QStringList{u"r:big-0042"_s});
        QTest::qWait(1000);
        QCOMPARE(shownRecordings(), QStringList{u"r:big-0042"_s});
        model()->setFilter(QString());
        QTRY_COMPARE_WITH_TIMEOUT(shownRecordings(), expected(), 20000);
        QVERIFY(shownRecordings().contains(u"r:big-1502"_s));
    }

    void pickedFilesShowAsUploadRows()
    {
        signIn();
        start();
        open();
        QTRY_VERIFY(model()->hasRecordings());
        model()->enterFolder(u"demo-f-talk"_s);
        PickedFile file;
        file.name = u"memo.m4a"_s;
        file.bytes = QByteArray(2048, 'm');
        picker->setFiles(QList<PickedFile>{file});
        tap(item(u"recordingsUpload"_s));
        QTRY_COMPARE(item(u"appSnackText"_s)->property("text").toString(), u"Uploading 1 file…"_s);
        QTRY_VERIFY(shown(u"uploadRow"_s));
        QCOMPARE(item(u"uploadName"_s)->property("text").toString(), u"memo.m4a"_s);
        QTRY_COMPARE(item(u"uploadStatus"_s)->property("text").toString(), u"Uploaded"_s);
        bool landed = false;
        for (const QJsonObject &r : library->recordings(token))
            landed |= r.value(u"originalFilename"_s).toString() == u"memo.m4a"_s &&
                      r.value(u"folderId"_s).toString() == u"demo-f-talk"_s;
        QVERIFY(landed);
        // The done row goes 4 s after the library has reloaded.
        QTRY_VERIFY((clock->advance(500ms), !shown(u"uploadRow"_s)));
    }

    // A picked audio file's row shows its size at once and gains its length once the file has been read.
    void aPickedFileRowGainsItsLength()
    {
        const QString path = dir->filePath(u"interview.mp3"_s);
        QProcess ffmpeg;
        ffmpeg.start(u"ffmpeg"_s, {u"-nostdin"_s, u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                                   u"sine=frequency=440:sample_rate=44100:duration=34"_s, u"-c:a"_s,
                                   u"libmp3lame"_s, u"-b:a"_s, u"64k"_s, path});
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        signIn();
        start();
        open();
        QTRY_VERIFY(model()->hasRecordings());
        // Refused, so the row stays to be read.
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"later\"}", 503), -1);
        PickedFile file;
        file.name = u"interview.mp3"_s;
        file.size = QFileInfo(path).size();
        file.path = path;
        picker->setFiles(QList<PickedFile>{file});
        tap(item(u"recordingsUpload"_s));
        QTRY_VERIFY(shown(u"uploadRow"_s));
        QCOMPARE(item(u"uploadName"_s)->property("text").toString(), u"interview.mp3"_s);
        QTRY_VERIFY2(QRegularExpression(u"^0\\.3 MB · 0m 34s$"_s)
                         .match(item(u"uploadDetails"_s)->property("text").toString())
                         .hasMatch(),
                     qPrintable(item(u"uploadDetails"_s)->property("text").toString()));
        QVERIFY(shown(u"uploadDetails"_s));
    }

    // Hundreds of waiting uploads: the queue scrolls in a few rows' height above the library, only the
    // rows in sight are made, and a row that goes takes only its own item with it.
    void manyUploadsMakeOnlyTheRowsInSight()
    {
        signIn();
        start();
        open();
        QTRY_VERIFY(model()->hasRecordings());
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"later\"}", 503), -1);
        UploadsNotifier &uploads = container->uploads();
        constexpr int kRows = 300;
        for (int i = 0; i < kRows; ++i) {
            PickedFile file;
            file.name = u"memo %1.m4a"_s.arg(i, 3, 10, QChar(u'0'));
            file.bytes = QByteArray(64, 'm');
            uploads.enqueue(*UploadsNotifier::openable(file));
        }
        QTRY_VERIFY_WITH_TIMEOUT(uploads.state().last().status == UploadStatus::failed, 60000);
        const auto rowItems = [this] { return findItems(scene->window().contentItem(), u"uploadRow"_s); };
        const auto rowNamed = [&rowItems](const QString &name) -> QQuickItem * {
            for (QQuickItem *row : rowItems())
                if (QQuickItem *label = findItem(row, u"uploadName"_s); label && label->property("text") == name)
                    return row;
            return nullptr;
        };
        QTRY_VERIFY(rowNamed(u"memo 000.m4a"_s));
        const qsizetype made = rowItems().size();
        QVERIFY2(made > 0 && made < 30, qPrintable(QString::number(made)));
        QQuickItem *list = item(u"recordingsList"_s);
        QVERIFY(list && list->height() > 300);

        QQuickItem *first = rowNamed(u"memo 000.m4a"_s);
        uploads.dismiss(uploads.state().at(1).id);
        QCOMPARE(uploads.count(), kRows - 1);
        QTRY_VERIFY(!rowNamed(u"memo 001.m4a"_s));
        QCOMPARE(rowNamed(u"memo 000.m4a"_s), first);

        // The last one is there to be reached.
        QQuickItem *rows = item(u"uploadRows"_s);
        QVERIFY(rows);
        QVERIFY(QMetaObject::invokeMethod(rows, "positionViewAtEnd"));
        QTRY_VERIFY(rowNamed(u"memo 299.m4a"_s));
        QVERIFY(rowItems().size() < 30);
    }

    // The upload queue is one stop of the Tab order: Down moves to the next row, with its mark, Enter
    // tries a failed one again and Delete dismisses it, as their buttons do; one Tab leaves the queue.
    void uploadRowsTakeTheirKeys()
    {
        signIn();
        start();
        open();
        QTRY_VERIFY(model()->hasRecordings());
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"later\"}", 503), -1);
        UploadsNotifier &uploads = container->uploads();
        for (int i = 0; i < 3; ++i) {
            PickedFile file;
            file.name = u"memo %1.m4a"_s.arg(i);
            file.bytes = QByteArray(64, 'm');
            uploads.enqueue(*UploadsNotifier::openable(file));
        }
        QTRY_VERIFY_WITH_TIMEOUT(uploads.state().last().status == UploadStatus::failed, 60000);
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The row shows the keys' mark; this scene draws none of its own.
        const auto marked = [&] { return window->activeFocusItem()->property("visualFocus").toBool(); };
        const auto focusedUpload = [&]() -> QString {
            for (QQuickItem *at = window->activeFocusItem(); at; at = at->parentItem())
                if (at->objectName() == u"uploadRow"_s)
                    return findItem(at, u"uploadName"_s)->property("text").toString();
            return {};
        };
        for (int i = 0; i < 40 && focusedUpload().isEmpty(); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focusedUpload(), u"memo 0.m4a"_s);
        QVERIFY(marked());
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(focusedUpload(), u"memo 1.m4a"_s);
        QVERIFY(marked());
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(focusedUpload().isEmpty(), qPrintable(focusedName(window)));
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusedUpload(), u"memo 1.m4a"_s);

        const QString second = uploads.state().at(1).id;
        server.clearScripts();
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(uploads.state().at(1).status == UploadStatus::done, 30000);
        QCOMPARE(uploads.state().at(1).id, second);
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(focusedUpload(), u"memo 0.m4a"_s);
        const QString first = uploads.state().first().id;
        QTest::keyClick(window, Qt::Key_Delete);
        QTRY_VERIFY(std::none_of(uploads.state().begin(), uploads.state().end(),
                                 [&](const auto &job) { return job.id == first; }));
    }

    // The upload queue with more rows than it shows, narrow and wide, in both themes.
    void uploadQueueScreenshots()
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        signIn();
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"too big\"}", 413), -1);
        for (const int width : {480, 1920}) {
            start({width, width == 480 ? 820 : 1080});
            open();
            QTRY_VERIFY(model()->hasRecordings());
            UploadsNotifier &uploads = container->uploads();
            for (int i = 0; i < 12; ++i) {
                PickedFile file;
                file.name = u"field recording %1.m4a"_s.arg(i + 1);
                file.bytes = QByteArray(64, 'f');
                uploads.enqueue(*UploadsNotifier::openable(file));
            }
            QTRY_VERIFY_WITH_TIMEOUT(uploads.state().last().status == UploadStatus::failed, 30000);
            for (const bool dark : {false, true}) {
                container->appTheme().setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
                QTRY_VERIFY(!container->appTheme().isAnimating());
                QVERIFY(saveScreenshot(&scene->window(), dir,
                                       u"recordings-upload-queue-%1-%2.png"_s.arg(width).arg(dark ? u"dark"_s : u"light"_s)));
            }
            container->appTheme().setThemeMode(AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!container->appTheme().isAnimating());
            while (uploads.count() > 0)
                uploads.dismiss(uploads.state().first().id);
        }
    }

    // The home screen's recordings tab inside a folder, narrow and wide, in both themes.
    void homeTabScreenshots()
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        signIn();
        for (const int width : {480, 1920}) {
            start({width, width == 480 ? 820 : 1080});
            QVERIFY(QMetaObject::invokeMethod(stack, "push", Q_ARG(QString, u"HomeScreen"_s),
                                              Q_ARG(QVariant, QVariant(QVariantMap()))));
            QQuickItem *tab = nullptr;
            QTRY_VERIFY((tab = item(u"homeTab_recordings"_s)) && tab->isVisible());
            QTest::qWait(50);
            tap(tab);
            QTRY_VERIFY(model());
            waitForTopLevel();
            model()->enterFolder(QVariant(u"demo-f-jazz"_s));
            QTRY_VERIFY(shown(u"recordingsBreadcrumb"_s));
            for (const bool dark : {false, true}) {
                container->appTheme().setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
                QTRY_VERIFY(!container->appTheme().isAnimating());
                QVERIFY(saveScreenshot(&scene->window(), dir,
                                       u"home-recordings-folder-%1-%2.png"_s.arg(width).arg(dark ? u"dark"_s : u"light"_s)));
            }
            // The shown folder is the container's: the next window starts at the top again.
            while (model()->back()) {}
            QTRY_COMPARE(container->currentFolder().folderId(), std::optional<QString>());
            container->appTheme().setThemeMode(AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!container->appTheme().isAnimating());
        }
    }

    // The schedule strip ("Recording … now" while one runs) is a Tab stop with its mark; Enter opens
    // the scheduled recordings.
    void theScheduleStripOpensByKeys()
    {
        server.clearScripts();
        server.script("GET", "/api/config", StandinResponse::json(QByteArray(kConfig).replace(
                                                 "\"scheduledRecordings\":false", "\"scheduledRecordings\":true")), -1);
        signIn();
        start();
        open();
        waitForTopLevel();
        QTRY_VERIFY(shown(u"scheduleStrip"_s));
        QWindow *window = &scene->window();
        const auto inStrip = [&] {
            for (QQuickItem *at = scene->window().activeFocusItem(); at; at = at->parentItem())
                if (at->objectName() == u"scheduleStrip")
                    return at;
            return static_cast<QQuickItem *>(nullptr);
        };
        for (int i = 0; i < 60 && !inStrip(); ++i)
            QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY2(inStrip(), "Tab never reaches the schedule strip");
        QVERIFY(inStrip()->property("visualFocus").toBool());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"scheduledRecordingsScreen"_s);
    }

    void screenshots()
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        server.clearScripts();
        server.script("GET", "/api/config", StandinResponse::json(QByteArray(kConfig).replace(
                                                 "\"scheduledRecordings\":false", "\"scheduledRecordings\":true")), -1);
        signIn();
        start({560, 820});
        open();
        QTRY_VERIFY(shown(u"scheduleStrip"_s));
        QTRY_VERIFY(model()->hasRecordings());
        PickedFile file;
        file.name = u"interview-take-2.m4a"_s;
        file.bytes = QByteArray(1024, 'x');
        picker->setFiles(QList<PickedFile>{file});
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"slow down\"}", 429));
        model()->upload();
        QTRY_VERIFY(item(u"uploadStatus"_s)); // the list makes its row at its next layout
        QTRY_COMPARE(item(u"uploadStatus"_s)->property("text").toString(),
                     u"Too many uploads at once — try again shortly"_s);
        QVERIFY(saveScreenshot(&scene->window(), dir, u"recordings-light.png"_s));
        container->appTheme().setThemeMode(AppTheme::ThemeMode::Dark);
        QTRY_VERIFY(!container->appTheme().isAnimating());
        QVERIFY(saveScreenshot(&scene->window(), dir, u"recordings-dark.png"_s));
        model()->enterFolder(u"demo-f-jazz"_s);
        model()->toggleSelected(u"demo-r01"_s);
        QVERIFY(saveScreenshot(&scene->window(), dir, u"recordings-folder-selection-dark.png"_s));
        container->appTheme().setThemeMode(AppTheme::ThemeMode::Light);
        QTRY_VERIFY(!container->appTheme().isAnimating());
        model()->clearSelection();
        model()->setFilter(u"sour"_s);
        clock->advance(400ms);
        QTRY_VERIFY(rowKeys().contains(u"d"_s));
        QVERIFY(saveScreenshot(&scene->window(), dir, u"recordings-search-light.png"_s));
    }
};

QTEST_MAIN(TestRecordingsScreen)
#include "tst_recordings_screen.moc"
