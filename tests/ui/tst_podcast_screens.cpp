// The podcast screens from the real QML offscreen over the stand-in's demo podcasts and a real playback
// holder (libmpv, null output): the sections of the podcasts list, the search and its one directory
// request, adding a show by its address and from an OPML file picked through the file picker, a show's
// subscribe button and episodes (one resumes at its saved position), and the preview. Under Xvfb the
// "screenshots" run saves the list, a show, a preview and the add dialog in both themes.
#include "app/QmlTypes.h"
#include "core/HttpClient.h"
#include "platform/FilePicker.h"
#include "providers/podcasts/PodcastProviders.h"
#include "providers/podcasts/SubscriptionsNotifier.h"
#include "services/PodcastApi.h"
#include "theme/AppTheme.h"

#include "KeyboardWalk.h"
#include "PlaybackHarness.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinMedia.h"
#include "StandinPodcasts.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQmlPropertyMap>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <memory>

// Drives the podcast screens through QML as a user would and checks what they show, what the local
// server was asked and what the player does. init() builds new providers, player, picker, engine
// and window for each test and hands them to a ScreenStack through one container map; a test then
// pushes screens by name, finds items on the top screen by object name, and clicks or sends keys.
// Server and media state live for the whole run, so init() clears recorded requests and scripted
// answers, and cleanup() ends subscriptions. Answers arrive asynchronously, so most results are
// polled with the QTRY macros.
Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

// Qt Test calls initTestCase() once and then init() and cleanup() around each test function and
// each data row, so no row sees the window, engine or providers of the row before. Helpers above
// the private slots are not run as tests, because only private slots are.
class TestPodcastScreens : public QObject
{
    Q_OBJECT

    StandinServer server;
    // Filled in initTestCase(), since it comes from installing the routes on the server. Tests
    // write saved episode positions through it before they push a show.
    std::optional<StandinMedia> media;
    // Holds the OPML files a test writes; the directory is removed together with the test object.
    QTemporaryDir dir;
    // The one place that says who is signed in. The callbacks given to the providers read it at
    // each call, so a change takes effect without building them again; change it through
    // setSignedIn(), which keeps the other holders in step.
    std::optional<QString> token;
    // From here down each member is declared after those it depends on, so that even plain
    // destruction, which runs in reverse, takes the QML items, the window and the engine before
    // the objects they read.
    std::unique_ptr<Harness> harness;
    std::unique_ptr<PodcastProviders> podcasts;
    std::unique_ptr<SubscriptionsNotifier> subscriptions;
    std::unique_ptr<FixedFilePicker> picker;
    std::unique_ptr<QQmlPropertyMap> account;
    // The object the screens look up their providers in, by key. It holds plain pointers and owns
    // none of them, so it must not be read once those objects are reset.
    std::unique_ptr<QQmlPropertyMap> container;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;
    // Owned here and not by the window: the window's content item is only its visual parent, which
    // does not delete it.
    std::unique_ptr<QQuickItem> stack;

    // The address under which the local server serves a show's feed: "garden-notes" gives the base
    // address followed by "/feeds/garden-notes.xml". It is built at call time because the port is
    // known only once the server runs.
    QString feedOf(const QString &showId) const { return server.baseUrl() + u"/feeds/"_qs + showId + u".xml"_qs; }
    // Makes a new client at each call with the token of that moment. Tests use it directly to
    // prepare or look up data, and the providers get it as their factory, so both act as the same
    // user.
    std::shared_ptr<PodcastApi> api() const
    {
        auto client = std::make_shared<PodcastApi>(server.baseUrl(), std::make_shared<PlatformHttpClient>());
        client->setBearerToken(token);
        return client;
    }

    // Read anew at each call, because push, pop and replace change the current item. A pointer
    // found through it earlier still belongs to the screen that was on top then.
    QQuickItem *top() { return stack->property("currentItem").value<QQuickItem *>(); }
    // Searches the top screen only and gives null when nothing has that name, which is why tests
    // poll it: a row or chip exists only once its data has come.
    QQuickItem *item(const QString &name) { return findItem(top(), name); }
    int depth() { return stack->property("depth").toInt(); }
    // Opens a screen by name. The map is wrapped in a QVariant so that it travels as the one
    // second argument. A QVERIFY that fails here leaves only this helper; the test goes on, marked
    // as failed.
    void push(const QString &screen, const QVariantMap &properties = {})
    {
        QVERIFY(QMetaObject::invokeMethod(stack.get(), "push", Q_ARG(QString, screen), Q_ARG(QVariant, QVariant(properties))));
        QVERIFY(top());
    }
    // Sends a real mouse click to the item's centre in scene coordinates. Unlike click(), it
    // passes through Qt Quick's own delivery, so a disabled or covered item does not receive it,
    // and the item must lie inside the window.
    void tap(QQuickItem *target)
    {
        QVERIFY(target);
        QTest::mouseClick(window.get(), Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    // Invokes "clicked" directly, without a mouse event. That reaches a chip scrolled past the
    // window's edge, and it also reaches a disabled button, which the tests for double presses
    // make use of.
    static void click(QQuickItem *target)
    {
        QVERIFY(target);
        QVERIFY(QMetaObject::invokeMethod(target, "clicked"));
    }
    // The visible items of that name from the top of the screen down.
    QList<QQuickItem *> shownInOrder(const QString &name)
    {
        // Gathers the named items that are shown, then sorts them by position. Visible here does
        // not mean inside the viewport: a row the list has made below its lower edge counts as
        // well.
        QList<QQuickItem *> out;
        for (QQuickItem *candidate : findItems(top(), name)) {
            bool visible = candidate->isVisible();
            for (QQuickItem *p = candidate; visible && p; p = p->parentItem())
                visible = p->isVisible();
            // An item of no height takes no room on the screen, so it is left out even when it is
            // marked visible.
            if (visible && candidate->height() > 0)
                out << candidate;
        }
        // The order in which items are found need not be the order on the screen, since a list
        // makes its rows as they are needed. Comparing the top edges in scene coordinates puts
        // rows under different parents into one order.
        std::sort(out.begin(), out.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
        });
        return out;
    }
    // The "text" of each shown item of that name, from top to bottom. An empty list means none is
    // shown, so comparing with QStringList() proves absence.
    QStringList texts(const QString &name)
    {
        QStringList out;
        for (QQuickItem *found : shownInOrder(name))
            out << found->property("text").toString();
        return out;
    }
    // Titles of the visible show or directory rows, in order.
    QStringList rowTitles(const QString &rowName)
    {
        QStringList out;
        // Each row keeps its title in a nested item, so the name of the row chooses the kind (show
        // or directory) and the title item gives the text.
        for (QQuickItem *row : shownInOrder(rowName))
            out << findItem(row, u"podcastRowTitle"_qs)->property("text").toString();
        return out;
    }
    // Gives the bar's text whether or not the bar is shown. A test that expects silence has to ask
    // snackShown() instead.
    QString snack() { return findItem(top(), u"snackText"_qs)->property("text").toString(); }
    bool snackShown() { return findItem(top(), u"snackBar"_qs)->isVisible(); }
    // The first shown row with that exact title, from the top, so a subscribed show is found in
    // its own section before any row further down. Null while there is none, which lets
    // QTRY_VERIFY wait for it.
    QQuickItem *rowTitled(const QString &rowName, const QString &title)
    {
        for (QQuickItem *row : shownInOrder(rowName))
            if (findItem(row, u"podcastRowTitle"_qs)->property("text").toString() == title)
                return row;
        return nullptr;
    }
    // Switches the account for all parties at once: the callbacks, the playback harness and the
    // "signedIn" flag the screens bind to.
    void setSignedIn(bool signedIn)
    {
        // The token is set before anything else, because rebuild() at the end may call back for
        // it; rebuilding first would let the providers act for the previous user.
        token = signedIn ? std::optional<QString>(u"access-token-1"_qs) : std::nullopt;
        harness->token = token;
        account->insert(u"signedIn"_qs, signedIn);
        podcasts->rebuild();
    }
    QList<RecordedRequest> requestsTo(const QByteArray &path) { return server.requestsTo(path); }
    // Popups (the dialog, the menu) live in the window's overlay, not under the screen.
    QQuickItem *inWindow(const QString &name) { return findItem(window->contentItem(), name); }
    // Finds any QObject below the top screen. Dialogs, menus and their actions are reached this
    // way because a popup is an object of the screen that declares it, while its drawn item sits
    // in the window's overlay, where inWindow() looks.
    QObject *child(const QString &name) { return top()->findChild<QObject *>(name); }
    // Asks the server itself for the first 50 catalogue shows and picks one by id, so a test can
    // open a show screen without going through the list. An unknown id gives an empty Podcast. The
    // request goes to the same server that records those of the screens.
    Podcast catalogueShow(const QString &id)
    {
        for (const Podcast &show : await(api()->shows(50, 0)))
            if (show.showId == id)
                return show;
        return {};
    }
    // The same for the directory: it reads the trending list, whose shows are what the preview
    // screen is given. An unknown id gives an empty Podcast.
    Podcast directoryShow(const QString &id)
    {
        for (const Podcast &show : await(api()->trending()))
            if (show.showId == id)
                return show;
        return {};
    }
    // Compares the episode held by each row, not its text. A long list keeps only the rows near
    // its visible part, so null can also mean that the episode is scrolled far away.
    QQuickItem *episodeRow(const QString &episodeId)
    {
        for (QQuickItem *row : findItems(top(), u"episodeRow"_qs))
            if (row->property("item").value<PodcastEpisode>().episodeId == episodeId)
                return row;
        return nullptr;
    }
    // A missing row becomes the text "<no row>", so a comparison fails with a readable message and
    // no null item is touched.
    QString markOf(const QString &episodeId)
    {
        QQuickItem *row = episodeRow(episodeId);
        return row ? row->property("mark").toString() : u"<no row>"_qs;
    }
    QQuickItem *focused() { return window->activeFocusItem(); }
    // The focused control as "<objectName>" or, for a show row, "<objectName>:<title>".
    QString focusName()
    {
        QQuickItem *at = focused();
        if (!at)
            return u"<none>"_qs;
        // Rows share one object name, so the title is what tells them apart in a walk:
        // "podcastShowRow:Quiet Mornings" against "podcastShowRow:The Loopback Hour". Controls
        // without a title item give their bare name.
        QQuickItem *title = findItem(at, u"podcastRowTitle"_qs);
        return title ? at->objectName() + u':' + title->property("text").toString() : at->objectName();
    }
    // The next stop (or the one before) `times` times: Down (Up) between the rows of a list, which is one
    // Tab stop, Tab (Shift+Tab) elsewhere and past a list's last row; the names of the controls it
    // stopped on.
    QStringList tabs(int times, bool back = false)
    {
        QStringList out;
        for (int i = 0; i < times; ++i) {
            // The control is remembered so that a key press that moved nothing can be noticed
            // below.
            QQuickItem *from = focused();
            QQuickItem *content = from ? from->parentItem() : nullptr;
            // Two layouts count as a list. In a section the row's parent is the item named
            // podcastSectionRows; in the paged list the row's parent is the view's content item,
            // whose own parent is the list view.
            const bool section = content && content->objectName() == u"podcastSectionRows"_qs;
            if (section || (content && content->parentItem() && content->parentItem()->inherits("QQuickListView")
                            && content->parentItem()->objectName() == u"pagedList"_qs)) {
                // Inside a list the arrow is tried first, since Tab would leave the whole list at
                // once.
                QTest::keyClick(window.get(), back ? Qt::Key_Up : Qt::Key_Down);
                QTest::qWait(20);
                // The focus moved, so this step is done and Tab is not pressed. On the last row
                // (the first when going back) the arrow changes nothing and the code falls through
                // to Tab, so each turn of the loop adds exactly one name.
                if (focused() != from) {
                    out << focusName();
                    continue;
                }
            }
            QTest::keyClick(window.get(), Qt::Key_Tab, back ? Qt::ShiftModifier : Qt::NoModifier);
            QTest::qWait(20); // a list makes the rows it scrolls to on its next frame, as between a user's key presses
            out << focusName();
        }
        return out;
    }
    // Whether the focused control lies inside the list's visible part, and shows the keyboard's mark.
    QString focusProblem(QQuickItem *list)
    {
        // Gives an empty string when all is well and otherwise a message with the control's name,
        // so that a walk can collect the problems of many stops and report them together with its
        // path.
        QQuickItem *at = focused();
        if (!at)
            return u"nothing focused"_qs;
        // Only controls inside the list can be scrolled away; buttons in the bar above it skip
        // this test.
        if (list->isAncestorOf(at)) {
            const QRectF shown = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
            const QRectF rect = at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
            // Both edges have to lie within the list's, with half a pixel allowed for fractional
            // positions. With a list from y 100 to 900, a row from 850 to 900.4 passes and one
            // from 850 to 910 is out of view.
            if (rect.top() < shown.top() - 0.5 || rect.bottom() > shown.bottom() + 0.5)
                return focusName() + u" out of view"_qs;
        }
        // visualFocus is true only when the focus came by keyboard, so a focus set with another
        // reason is reported here. A control that lacks the property reads as false and is
        // reported too.
        if (!at->property("visualFocus").toBool())
            return focusName() + u" has no keyboard focus mark"_qs;
        QQuickItem *ring = findItem(at, u"focusRing"_qs);
        // The category chips and the subscribe button must also show a ring item of their own;
        // other controls are held to visualFocus alone.
        const bool boxed = at->objectName().startsWith(u"categoryChip_"_qs) || at->objectName() == u"subscribeButton"_qs;
        if (boxed && !(ring && ring->isVisible()))
            return focusName() + u" draws no focus ring"_qs;
        return {};
    }
    // Writes the bytes and gives the full path, or an empty string when opening or writing fails.
    // The QFile is closed on return, so the bytes are on disk before the caller passes the path
    // on.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        return path;
    }

private Q_SLOTS:
    // Runs once for the whole test object. The QML types are registered before init() builds the
    // first engine.
    void initTestCase()
    {
        registerQmlTypes();
        // The media routes come first because the podcast routes are handed the media object,
        // which lets the positions a test sets show up in a show's progress. The server starts
        // last, with its routes in place.
        media = installMediaRoutes(server);
        installPodcastRoutes(server, media);
        QVERIFY(server.start());
    }

    void init()
    {
        // The server outlives each test, so counts such as "one request" hold only after the
        // requests of the previous test are dropped; the scripted answers it did not use go as
        // well.
        server.clearRequests();
        server.clearScripts();
        harness = std::make_unique<Harness>(server, Clock::system());
        token.reset();
        // The callbacks capture this object and not a copy of the token, so a provider built
        // signed out sees the token that setSignedIn() stores later.
        podcasts = std::make_unique<PodcastProviders>(
            PodcastDependencies{[this] { return api(); }, [this] { return token; }});
        subscriptions = std::make_unique<SubscriptionsNotifier>(
            SubscriptionsDependencies{[this] { return api(); }, [this] { return token; }});
        // A picker without a path answers as if the user had cancelled. importOpml() gives it a
        // path where a file is wanted and leaves it like this for its cancelled row.
        picker = std::make_unique<FixedFilePicker>(std::nullopt);
        account = std::make_unique<QQmlPropertyMap>();
        // Each test starts signed out, in line with the token reset above; a test that needs an
        // account calls setSignedIn(true) itself.
        account->insert(u"signedIn"_qs, false);

        container = std::make_unique<QQmlPropertyMap>();
        // The keys are the names the screens look up, so renaming one here without the QML would
        // leave a screen with an undefined provider.
        container->insert(u"podcasts"_qs, QVariant::fromValue(podcasts.get()));
        container->insert(u"subscriptions"_qs, QVariant::fromValue(subscriptions.get()));
        container->insert(u"audioPlayer"_qs, QVariant::fromValue(harness->audio.get()));
        container->insert(u"filePicker"_qs, QVariant::fromValue<QObject *>(picker.get()));
        container->insert(u"account"_qs, QVariant::fromValue<QObject *>(account.get()));

        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(u"qrc:/qt/qml"_qs);
        window = std::make_unique<QQuickWindow>();
        window->resize(480, 900);
        QQmlComponent component(engine.get());
        // A small root is built from text: the stack at the window's size, with the Material
        // colours tied to the app's theme. KeyboardFocusMark is given the window the stack lies
        // in, which it gets only once the stack is placed there below.
        component.setData("import QtQuick\nimport QtQuick.Controls.Material\nimport Wavorly\nimport Wavorly.Core\n"
                          "ScreenStack { width: 480; height: 900\n"
                          "  Material.theme: Neu.dark ? Material.Dark : Material.Light\n"
                          "  Material.accent: Neu.colors.tokens.accent; Material.primary: Neu.colors.tokens.accent\n"
                          "  Material.background: Neu.colors.paper; Material.foreground: Neu.colors.ink\n"
                          "  KeyboardFocusMark { window: Window.window } }\n",
                          QUrl(u"qrc:/podcasts-test.qml"_qs));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The container goes in as an initial property, so it is already there when the first
        // bindings are evaluated and when the component completes.
        QObject *object = component.createWithInitialProperties(
            {{u"container"_qs, QVariant::fromValue<QObject *>(container.get())}});
        QVERIFY2(object, qPrintable(component.errorString()));
        stack.reset(qobject_cast<QQuickItem *>(object));
        // Without a visual parent in the window the stack would not be drawn and would get no
        // mouse or key events.
        stack->setParentItem(window->contentItem());
        window->show();
    }

    void cleanup()
    {
        // Playback ends first, while the player and everything bound to it still exist.
        if (harness)
            harness->audio->stopPlayback();
        // Each test starts with no subscriptions.
        if (token)
            for (const Podcast &show : await(api()->subscriptions(token)))
                await(api()->unsubscribe(show.showId, token));
        // Taken down from the users to the used: the items, then the window and the engine, then
        // the scene graph's leftovers, and only then the container, the providers and the player.
        // Resetting a provider earlier would leave live bindings pointing at a deleted object.
        stack.reset();
        window.reset();
        engine.reset();
        flushSceneGraph();
        container.reset();
        account.reset();
        picker.reset();
        subscriptions.reset();
        podcasts.reset();
        harness.reset();
    }

    // The subscribed show, the chart without it and the catalogue, each under its header; the chart
    // follows the category chips, and the chosen chip again returns to all categories.
    void defaultViewSections()
    {
        // The sign-in comes first because subscribing needs the token, and the subscription is
        // made before the push so that the screen finds it on its first load.
        setSignedIn(true);
        await(api()->subscribe(u"quiet-mornings"_qs, token));
        push(u"PodcastsScreen"_qs);
        QTRY_COMPARE(texts(u"podcastSectionHeader"_qs), (QStringList{u"Subscribed"_qs, u"Top podcasts"_qs, u"Browse"_qs}));
        QTRY_VERIFY(rowTitles(u"podcastShowRow"_qs).size() >= 2);
        const QStringList shows = rowTitles(u"podcastShowRow"_qs);
        // The show rows of both sections share one object name, so this list runs from the
        // subscribed section into the catalogue: index 0 is the subscribed show, index 1 the first
        // row under "Browse".
        QCOMPARE(shows.first(), u"Quiet Mornings"_qs);
        QCOMPARE(shows.at(1), u"The Loopback Hour"_qs); // the catalogue, after "Browse"
        // The chart in the server's order. The titles with other letters are written as escapes,
        // so the comparison does not hang on the encoding of the source.
        QTRY_COMPARE(rowTitles(u"podcastDirectoryRow"_qs),
                     (QStringList{u"Signal & Noise Weekly"_qs, u"The Loopback Hour"_qs, u"Kitchen Table Science"_qs,
                                  u"Garden Notes"_qs, u"The Long Read Aloud"_qs,
                                  u"Nachtschicht \u2013 Geschichten aus K\u00F6ln"_qs, u"\u041C\u043E\u0440\u0441\u043A\u043E\u0439 \u0434\u043D\u0435\u0432\u043D\u0438\u043A"_qs}));
        QQuickItem *all = nullptr;
        // The chips come with an answer of their own and may appear after the rows, so the item is
        // looked up again on every poll.
        QTRY_VERIFY((all = item(u"categoryChip_All"_qs)));
        QVERIFY(all->property("checked").toBool());

        click(item(u"categoryChip_Comedy"_qs));
        // The local server has no chart entry for this category, so the section shows a sentence
        // in place of its rows.
        QTRY_COMPARE(texts(u"podcastSectionText"_qs), QStringList{u"Nothing charting here right now"_qs});
        QCOMPARE(rowTitles(u"podcastDirectoryRow"_qs), QStringList());
        // The chart's header stays even with no rows: the section must not vanish, since its chips
        // are the way back to the other categories.
        QCOMPARE(texts(u"podcastSectionHeader"_qs), (QStringList{u"Subscribed"_qs, u"Top podcasts"_qs, u"Browse"_qs}));
        // The chip is looked up anew and tested for null because the change of category may make
        // the chips again.
        QTRY_VERIFY(item(u"categoryChip_Comedy"_qs) && item(u"categoryChip_Comedy"_qs)->property("checked").toBool());
        // Proves that the filter is the server's: the newest trending request carries cat=Comedy,
        // so the rows were not merely hidden on the screen.
        QVERIFY(requestsTo("/api/podcasts/trending").last().queryItems().contains(std::pair{u"cat"_qs, u"Comedy"_qs}));

        click(item(u"categoryChip_Comedy"_qs));
        // All seven rows are back, which shows that the second click cleared the category and did
        // not choose it again.
        QTRY_COMPARE(rowTitles(u"podcastDirectoryRow"_qs).size(), 7);
        QTRY_VERIFY(item(u"categoryChip_All"_qs)->property("checked").toBool());
    }

    // Without subscriptions, chart and categories only the catalogue shows, with no "Browse" above it;
    // an empty catalogue says how to add a show.
    void emptyDefaultView()
    {
        // Scripted before the push, because the screen asks for both as soon as it opens.
        server.script("GET", "/api/podcasts/trending", StandinResponse::json("[]"));
        server.script("GET", "/api/podcasts/categories", StandinResponse::json("[]"));
        push(u"PodcastsScreen"_qs);
        QTRY_VERIFY(rowTitles(u"podcastShowRow"_qs).size() >= 2);
        QCOMPARE(texts(u"podcastSectionHeader"_qs), QStringList());
        // The item exists but is hidden while the catalogue has rows; a screen without any
        // emptyText would fail here on a null item.
        QVERIFY(!item(u"emptyText"_qs)->isVisible());

        server.script("GET", "/api/podcasts/shows", StandinResponse::json("[]"));
        // The catalogue is already loaded, so the empty answer scripted above is used only once
        // the provider is told to ask again.
        podcasts->invalidateShows();
        QTRY_VERIFY(item(u"emptyText"_qs)->isVisible());
        QCOMPARE(item(u"emptyText"_qs)->property("text").toString(), u"No podcasts yet \u2014 add one with +"_qs);
        QCOMPARE(rowTitles(u"podcastShowRow"_qs), QStringList());
    }

    // Typing quickly asks the directory once, for the whole text after the pause; a directory result
    // already among the catalogue matches is not repeated; two characters ask the catalogue only.
    void search_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("discoverRequests");
        QTest::addColumn<QStringList>("matches");
        QTest::addColumn<QStringList>("discovered");
        // This show is in the directory and not in the catalogue, so it appears under "Discover"
        // alone.
        QTest::newRow("a directory show") << u"signal"_qs << 1 << QStringList() << QStringList{u"Signal & Noise Weekly"_qs};
        // The directory is asked, but its answer holds the show the catalogue has already matched,
        // so the discovered list stays empty.
        QTest::newRow("a catalogue show is not discovered again")
            << u"loopback"_qs << 1 << QStringList{u"The Loopback Hour"_qs} << QStringList();
        // "ab" matches inside "Table", so the catalogue gives a row; the text is too short for the
        // directory, hence no request there.
        QTest::newRow("two characters") << u"ab"_qs << 0 << QStringList{u"Kitchen Table Science"_qs} << QStringList();
    }
    void search()
    {
        QFETCH(QString, typed);
        QFETCH(int, discoverRequests);
        QFETCH(QStringList, matches);
        QFETCH(QStringList, discovered);
        push(u"PodcastsScreen"_qs);
        // The first load has to be over before the search begins, so that its request cannot be
        // mistaken for one of the search.
        QTRY_VERIFY(!rowTitles(u"podcastShowRow"_qs).isEmpty());
        click(item(u"podcastSearchButton"_qs));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = item(u"podcastSearchField"_qs)));
        // The bar gives its room to the search field, so the add button is gone for as long as the
        // search is open.
        QVERIFY(!item(u"podcastAddMenuButton"_qs)->isVisible());
        // Right after opening, the whole catalogue is listed as the matches of the empty text.
        QTRY_COMPARE(texts(u"podcastCatalogHeader"_qs), QStringList{u"In catalog"_qs});
        // Cleared only after the listing for the empty text has arrived; from here on the requests
        // are those caused by typing.
        server.clearRequests();
        // Types one more character per turn: "signal" makes six edits, from "s" to "signal". The
        // loop never returns to the event loop, so no timer can fire between two edits, and one
        // request for the whole text is expected.
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            field->setProperty("text", typed.left(n));
            // Setting the text from code does not emit textEdited, which Qt sends only for the
            // user's own edits, so it is invoked by hand after each change.
            QVERIFY(QMetaObject::invokeMethod(field, "textEdited"));
        }
        // One request for several edits shows that the typing was gathered. A request per
        // character would give six for "signal".
        QTRY_COMPARE(requestsTo("/api/podcasts/shows").size(), 1);
        QTest::qWait(400); // no late second request
        QCOMPARE(requestsTo("/api/podcasts/shows").size(), 1);
        QCOMPARE(requestsTo("/api/podcasts/shows").first().queryItems().last().first, u"q"_qs);
        QCOMPARE(requestsTo("/api/podcasts/shows").first().queryItems().last().second, typed);
        // The directory's count is checked after the wait above, so a late request in the
        // two-character row would be seen as well.
        QCOMPARE(requestsTo("/api/podcasts/discover").size(), discoverRequests);
        if (discoverRequests > 0)
            QCOMPARE(requestsTo("/api/podcasts/discover").first().queryItems().first().second, typed);
        QTRY_COMPARE(rowTitles(u"podcastShowRow"_qs), matches);
        QTRY_COMPARE(rowTitles(u"podcastDirectoryRow"_qs), discovered);
        QCOMPARE(texts(u"podcastSectionHeader"_qs), discovered.isEmpty() ? QStringList() : QStringList{u"Discover"_qs});
        QCOMPARE(texts(u"podcastCatalogHeader"_qs), matches.isEmpty() ? QStringList() : QStringList{u"In catalog"_qs});
        QVERIFY(shownInOrder(u"podcastSectionSpinner"_qs).isEmpty());
        // The sentence for no results belongs to the case where both lists are empty. Each row of
        // this test has a result in one of them, so it must be hidden every time.
        QCOMPARE(item(u"emptyText"_qs)->isVisible(), matches.isEmpty() && discovered.isEmpty());

        // The same button closes the search; the field is then removed from the screen, not just
        // hidden, and the provider's text is cleared with it.
        click(item(u"podcastSearchButton"_qs));
        QTRY_VERIFY(!item(u"podcastSearchField"_qs));
        QCOMPARE(podcasts->searchText(), QString());
        // value(0) gives an empty string while there is no header yet, so polling cannot run past
        // the end of an empty list.
        QTRY_COMPARE(texts(u"podcastSectionHeader"_qs).value(0), u"Top podcasts"_qs);
    }

    // A search left open when the screen goes is not what the next podcasts screen lists.
    void searchEndsWithTheScreen()
    {
        push(u"PodcastsScreen"_qs);
        QTRY_VERIFY(!rowTitles(u"podcastShowRow"_qs).isEmpty());
        // The full listing is kept to compare with what the second screen shows.
        const QStringList all = rowTitles(u"podcastShowRow"_qs);
        click(item(u"podcastSearchButton"_qs));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = item(u"podcastSearchField"_qs)));
        field->setProperty("text", u"loopback"_qs);
        QVERIFY(QMetaObject::invokeMethod(field, "textEdited"));
        // Waits until the search has really narrowed the list; otherwise the full list at the end
        // would prove nothing.
        QTRY_COMPARE(rowTitles(u"podcastShowRow"_qs), QStringList{u"The Loopback Hour"_qs});
        // The screen goes; a new one takes its place.
        QVERIFY(QMetaObject::invokeMethod(stack.get(), "replace", Q_ARG(QString, u"PodcastsScreen"_qs),
                                          Q_ARG(QVariant, QVariant(QVariantMap()))));
        // The search text lives in the provider, which outlasts the screen. If the old screen left
        // it there, the new one would open on the single "loopback" row.
        QTRY_COMPARE(podcasts->searchText(), QString());
        // Either the field is absent or it is empty; both mean that the new screen opened without
        // a search.
        QVERIFY(!item(u"podcastSearchField"_qs) || item(u"podcastSearchField"_qs)->property("text").toString().isEmpty());
        QTRY_COMPARE(rowTitles(u"podcastShowRow"_qs), all);
    }

    // A text that neither the catalogue nor the directory matches. The sentence must be the
    // search's own and not the one that invites the user to add a first podcast.
    void searchWithoutMatches()
    {
        push(u"PodcastsScreen"_qs);
        click(item(u"podcastSearchButton"_qs));
        QQuickItem *field = nullptr;
        QTRY_VERIFY((field = item(u"podcastSearchField"_qs)));
        field->setProperty("text", u"zzzz"_qs);
        QVERIFY(QMetaObject::invokeMethod(field, "textEdited"));
        QTRY_VERIFY(item(u"emptyText"_qs)->isVisible());
        QCOMPARE(item(u"emptyText"_qs)->property("text").toString(), u"No matches"_qs);
    }

    // The dialog takes http and https addresses in any case and opens the added show; an address it
    // cannot add keeps the dialog open with the text, and the reason under the field.
    void addByUrl_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("typed"); // "{base}": the stand-in's address
        QTest::addColumn<QString>("problem"); // the snack bar's text signed out, else the text under the field
        QTest::addColumn<QString>("opened");
        // The typed text is empty because this row never gets as far as the dialog.
        QTest::newRow("signed out") << false << QString() << u"Sign in to add podcasts"_qs << QString();
        // A well-formed address with another scheme is turned down on the same ground as one with
        // no scheme at all in the next row.
        QTest::newRow("ftp") << true << u"ftp://127.0.0.1/feed.xml"_qs << u"Enter a valid http(s) URL"_qs << QString();
        QTest::newRow("no scheme") << true << u"127.0.0.1/feed.xml"_qs << u"Enter a valid http(s) URL"_qs << QString();
        // The scheme's capitals and the spaces on both ends must not count against the address;
        // the show opens as from a clean one.
        QTest::newRow("capitals, spaces around")
            << true << u"  HTTP://127.0.0.1:{port}/feeds/garden-notes.xml "_qs << QString() << u"Garden Notes"_qs;
        // The address passes the dialog's own test, so the refusal comes from the server, and the
        // text under the field differs from that of a malformed address.
        QTest::newRow("a feed the server cannot read")
            << true << u"http://127.0.0.1:{port}/feeds/nothing.xml"_qs << u"Could not add that feed"_qs << QString();
    }
    void addByUrl()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, typed);
        QFETCH(QString, problem);
        QFETCH(QString, opened);
        setSignedIn(signedIn);
        push(u"PodcastsScreen"_qs);
        // Triggers the menu's entry without opening the menu. The way through the menu itself is
        // walked in addByUrlAndPreviewByKeyboard().
        QVERIFY(QMetaObject::invokeMethod(child(u"addByUrl"_qs), "triggered"));
        QObject *dialog = child(u"addByUrlDialog"_qs);
        if (!signedIn) {
            // Signed out, the entry answers at once in the snack bar, so no polling is needed, and
            // the rest of the test, which needs the dialog, is left out.
            QCOMPARE(snack(), problem);
            QVERIFY(!dialog->property("visible").toBool());
            return;
        }
        // "opened" becomes true only after the opening transition has ended, while "visible" is
        // true from its start.
        QTRY_VERIFY(dialog->property("opened").toBool());
        QCOMPARE(dialog->property("title").toString(), u"Add podcast by URL"_qs);
        QQuickItem *field = inWindow(u"addByUrlField"_qs);
        QVERIFY(field);
        QTRY_VERIFY(field->hasActiveFocus());
        // "{port}" in the row is filled with the port the server runs on; rows without it pass
        // unchanged.
        const QString address = QString(typed).replace(u"{port}"_qs, QString::number(server.port()));
        field->setProperty("text", address);
        QVERIFY(QMetaObject::invokeMethod(inWindow(u"addByUrlAdd"_qs), "clicked"));
        if (!opened.isEmpty()) {
            QTRY_COMPARE(top()->objectName(), u"podcastDetailScreen"_qs);
            QCOMPARE(findItem(top(), u"podcastHeaderTitle"_qs)->property("text").toString(), opened);
            QCOMPARE(requestsTo("/api/podcasts/feeds").size(), 1);
            // "user" marks an address the user typed, as against "index" for a show taken from the
            // directory, which addFromTheChart() checks.
            QCOMPARE(QJsonDocument::fromJson(requestsTo("/api/podcasts/feeds").first().body).object().value(u"source"),
                     QJsonValue(u"user"_qs));
            return;
        }
        QTRY_COMPARE(inWindow(u"addByUrlError"_qs)->property("text").toString(), problem);
        QVERIFY(inWindow(u"addByUrlError"_qs)->isVisible());
        QVERIFY(dialog->property("visible").toBool());
        // The text is still exactly what was typed, including any part the check objected to, so
        // the user can correct it.
        QCOMPARE(field->property("text").toString(), address);
        QCOMPARE(top()->objectName(), u"podcastsScreen"_qs);
        // Changing the address takes the reason away.
        window->requestActivate();
        // Key events act on the focused item only in an active window, so the keys below wait for
        // that.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        field->forceActiveFocus();
        // End puts the cursor behind the text, so the X is added at its end. A real key press is
        // used because the message reacts to the user's editing.
        QTest::keyClick(window.get(), Qt::Key_End);
        QTest::keyClick(window.get(), Qt::Key_X);
        QTRY_VERIFY(!inWindow(u"addByUrlError"_qs)->isVisible());
    }

    // Tab walks the list in reading order: the bar's buttons, the subscribed show, the category chips,
    // the chart and on into the catalogue, whose rows (and the chart's) the arrows walk; each stop is in view and marked. Shift+Tab walks back the same
    // way, and Enter on a chip chooses its category.
    void tabWalksThePodcastsScreen()
    {
        setSignedIn(true);
        // One subscription is enough to put a show row between the bar and the chips, which the
        // order below relies on.
        await(api()->subscribe(u"quiet-mornings"_qs, token));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        push(u"PodcastsScreen"_qs);
        QTRY_VERIFY(rowTitled(u"podcastShowRow"_qs, u"Quiet Mornings"_qs));
        // Every part of the page is waited for before the first key; a section arriving in the
        // middle of the walk would change the order of its stops.
        QTRY_COMPARE(rowTitles(u"podcastDirectoryRow"_qs).size(), 7);
        QTRY_VERIFY(item(u"categoryChip_Comedy"_qs));
        QQuickItem *list = item(u"pagedList"_qs);

        // The Tab reason makes this count as keyboard focus. Without it the starting control would
        // have no visualFocus.
        item(u"podcastSearchButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
        QStringList order{focusName()};
        QList<QQuickItem *> stops{focused()};
        QStringList problems;
        // Down to the third show row: the subscribed one and two of the catalogue.
        for (int i = 0; i < 80 && order.filter(QRegularExpression(u"^podcastShowRow:"_qs)).size() < 3; ++i) {
            // One step at a time, so that each stop is checked while it has the focus. The limit
            // of 80 ends the walk if the third show row is never reached.
            order += tabs(1);
            // Stops are kept as items and not as names, so that the way back can be compared with
            // the very same controls.
            if (focused() != stops.last())
                stops << focused();
            if (const QString problem = focusProblem(list); !problem.isEmpty())
                problems << problem;
        }
        const QString walked = order.join(u", "_qs);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; "_qs) + u" in "_qs + walked));
        // Not the full path but the points it has to pass in this order; other stops may lie
        // between them.
        const QStringList landmarks{u"podcastSearchButton"_qs, u"podcastAddMenuButton"_qs,
                                    u"podcastShowRow:Quiet Mornings"_qs, u"categoryChip_All"_qs,
                                    u"categoryChip_Comedy"_qs, u"podcastDirectoryRow:Signal & Noise Weekly"_qs,
                                    u"podcastDirectoryRow:\u041C\u043E\u0440\u0441\u043A\u043E\u0439 \u0434\u043D\u0435\u0432\u043D\u0438\u043A"_qs,
                                    u"podcastShowRow:The Loopback Hour"_qs};
        qsizetype last = -1;
        for (const QString &name : landmarks) {
            const qsizetype at = order.indexOf(name);
            // The first position of each name must be greater than the one before. A name that is
            // missing gives -1, which is never greater than "last", as that starts at -1, so
            // absence fails here as well.
            QVERIFY2(at > last, qPrintable(name + u" out of order: "_qs + walked));
            last = at;
        }
        // Every chip once, left to right, also those past the window's edge; nothing twice on the way down.
        QCOMPARE(order.filter(QRegularExpression(u"^categoryChip_"_qs)),
                 (QStringList{u"categoryChip_All"_qs, u"categoryChip_Arts"_qs, u"categoryChip_Comedy"_qs,
                              u"categoryChip_Education"_qs, u"categoryChip_Fiction"_qs,
                              u"categoryChip_Health & Fitness"_qs, u"categoryChip_History"_qs,
                              u"categoryChip_Leisure"_qs, u"categoryChip_News"_qs, u"categoryChip_Science"_qs,
                              u"categoryChip_Technology"_qs}));
        // A set drops repeats, so equal sizes mean that no control was visited twice.
        QCOMPARE(QSet<QQuickItem *>(stops.begin(), stops.end()).size(), stops.size());

        // Back up the same stops in reverse, each one in view again.
        for (qsizetype i = stops.size() - 2; i >= 0; --i) {
            tabs(1, true);
            // Starts from the last stop but one, since the focus already rests on the last. Items
            // are compared, so a row must still be the same object when it is reached again.
            QVERIFY2(focused() == stops.at(i), qPrintable(u"Shift+Tab reached "_qs + focusName() + u" for stop "_qs
                                                          + QString::number(i) + u" of "_qs + walked));
            QVERIFY2(focusProblem(list).isEmpty(), qPrintable(focusProblem(list)));
        }

        // Enter on a focused chip chooses it as a click does.
        for (int i = 0; i < 10 && focusName() != u"categoryChip_Comedy"_qs; ++i)
            tabs(1);
        // Tells apart a walk that ran out of its ten steps from one that found the chip, before
        // Enter is pressed.
        QCOMPARE(focusName(), u"categoryChip_Comedy"_qs);
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_COMPARE(texts(u"podcastSectionText"_qs), QStringList{u"Nothing charting here right now"_qs});
    }

    // The subscribed shows and the chart are a list each, one stop of the Tab order: one Tab from the
    // control before comes in on its first row, the arrows move the current row with the keys' mark, one
    // Tab leaves for the control after it and one Shift+Tab comes back to that row; Enter opens it.
    void aSectionIsOneTabStop_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("rows");
        QTest::addColumn<QString>("after");
        QTest::addColumn<QString>("screen"); // what Enter on a row opens
        // For the subscribed shows the neighbours are the bar's add button and the first chip; for
        // the chart they are the last chip and the first catalogue row. A subscribed show opens
        // its detail screen, a directory show its preview.
        QTest::newRow("subscribed") << u"podcastAddMenuButton"_qs << u"podcastShowRow"_qs << u"categoryChip_All"_qs
                                    << u"podcastDetailScreen"_qs;
        QTest::newRow("chart") << u"categoryChip_Technology"_qs << u"podcastDirectoryRow"_qs
                               << u"podcastShowRow:The Loopback Hour"_qs << u"podcastPreviewScreen"_qs;
    }
    void aSectionIsOneTabStop()
    {
        QFETCH(QString, before);
        QFETCH(QString, rows);
        QFETCH(QString, after);
        QFETCH(QString, screen);
        setSignedIn(true);
        // Two subscriptions, because the arrow needs a second row to move to in the subscribed
        // section.
        await(api()->subscribe(u"quiet-mornings"_qs, token));
        await(api()->subscribe(u"kitchen-table-science"_qs, token));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        push(u"PodcastsScreen"_qs);
        QTRY_VERIFY(rowTitled(u"podcastShowRow"_qs, u"Kitchen Table Science"_qs));
        // Six and not the seven of the other tests: Kitchen Table Science is now subscribed, and
        // the chart leaves it out.
        QTRY_COMPARE(rowTitles(u"podcastDirectoryRow"_qs).size(), 6);
        QTRY_VERIFY(item(u"categoryChip_Technology"_qs));
        QQuickItem *list = item(u"pagedList"_qs);
        // Joins two checks into one text, empty when both pass. The drawn mark may need a few
        // frames to reach its control, so it gets up to a second; if it still is not right, the
        // message says why.
        const auto problem = [&] {
            (void)QTest::qWaitFor([&] { return focusMarkProblem(window.get()).isEmpty(); }, 1000);
            return focusProblem(list) + focusMarkProblem(window.get());
        };

        item(before)->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window.get(), Qt::Key_Tab);
        // Kept as an item: the later comparisons ask for the very same row and not just for one of
        // the same name.
        QQuickItem *first = focused();
        QCOMPARE(first->objectName(), rows);
        QCOMPARE(problem(), QString());
        QTest::keyClick(window.get(), Qt::Key_Down);
        QQuickItem *second = focused();
        QVERIFY2(second != first && second->objectName() == rows, qPrintable(focusName()));
        QCOMPARE(problem(), QString());
        // Tab is pressed on the second row and still lands on the control after the section, so
        // the rows below do not count as further stops.
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QCOMPARE(focusName(), after);
        QCOMPARE(problem(), QString());
        QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ShiftModifier);
        // Coming back from below finds the row that was left, not the last or the first one: the
        // section remembers its current row.
        QVERIFY2(focused() == second, qPrintable(focusName()));
        QCOMPARE(problem(), QString());
        QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(focusName(), before);
        // The same from above. On the first visit this Tab came in on the first row; now it comes
        // in on the second.
        QTest::keyClick(window.get(), Qt::Key_Tab);
        QVERIFY2(focused() == second, qPrintable(focusName()));

        // The show is copied before Enter, since the new screen takes over the top and the row
        // need not last.
        const Podcast show = second->property("show").value<Podcast>();
        QTest::keyClick(window.get(), Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), screen);
        // The feed address is compared because it identifies the show for both kinds of row.
        QCOMPARE(top()->property("show").value<Podcast>().feedUrl, show.feedUrl);
    }

    // On a show: back, the subscribe button, then the episodes one by one by the arrows, scrolled into
    // view and marked; Space on a focused episode plays it.
    void tabWalksAShow()
    {
        setSignedIn(true);
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // The list lies below the show, as when a user opens it from there.
        push(u"PodcastsScreen"_qs);
        // A show with more episodes than the screen holds.
        push(u"PodcastDetailScreen"_qs, {{u"show"_qs, QVariant::fromValue(catalogueShow(u"loopback-hour"_qs))}});
        QTRY_VERIFY(findItems(top(), u"episodeRow"_qs).size() > 5);
        QTRY_VERIFY(item(u"subscribeButton"_qs)->isVisible());
        QQuickItem *list = item(u"pagedList"_qs);
        item(u"backButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
        QStringList order{focusName()};
        QStringList problems;
        QSet<QQuickItem *> rows;
        // 24 steps from the back button: the first reaches the subscribe button, the other 23 an
        // episode each. Every stop is checked for view and mark as it is reached.
        for (int i = 0; i < 24; ++i) {
            order += tabs(1);
            // Rows are counted as distinct objects, which shows that the arrows moved on and did
            // not stay on one row.
            if (focused()->objectName() == u"episodeRow"_qs)
                rows.insert(focused());
            if (const QString problem = focusProblem(list); !problem.isEmpty())
                problems << problem;
        }
        const QString walked = order.join(u", "_qs);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u"; "_qs) + u" in "_qs + walked));
        QCOMPARE(order.mid(0, 3), (QStringList{u"backButton"_qs, u"subscribeButton"_qs, u"episodeRow"_qs}));
        // Fewer than 23 are accepted, because a list may use a row object again for another
        // episode once the first has scrolled away.
        QVERIFY2(rows.size() >= 20, qPrintable(walked));
        // Back up past rows the list has dropped and made again, in turn and in view, to the button.
        QQuickItem *lastRow = focused();
        // Remembered by id, not by item: the list may drop this row on the way up and make another
        // for the same episode later.
        const QString lastEpisode = lastRow->property("item").value<PodcastEpisode>().episodeId;
        QStringList back = tabs(23, true);
        // From the 23rd episode, 22 steps up reach the first one, and the 23rd step finds no row
        // above it and moves to the button. That makes 22 row names and a last stop on
        // subscribeButton.
        QVERIFY2(focusName() == u"subscribeButton"_qs && back.count(u"episodeRow"_qs) == 22, qPrintable(back.join(u", "_qs)));
        QVERIFY2(focusProblem(list).isEmpty(), qPrintable(focusProblem(list)));
        // The same 23 steps down again: one to the first episode and 22 more to the 23rd, where
        // the walk had ended.
        tabs(23);
        QCOMPARE(focused()->property("item").value<PodcastEpisode>().episodeId, lastEpisode);
        // Copied before Space, so the comparison does not depend on where the focus lies once
        // playback has started.
        const QVariant episode = focused()->property("item");
        QTest::keyClick(window.get(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(harness->state().status, PlayStatus::playing, PlayTimeoutMs);
        QCOMPARE(harness->state().episode->episodeId, episode.value<PodcastEpisode>().episodeId);
    }

    // Adding by address and a preview from the keyboard alone: Enter opens the "+" menu, Down and Enter
    // choose "Add by URL", whose dialog goes once round with Tab (the field, Cancel, Add) and back, each
    // marked; Enter on Add opens the show typed. On a preview one round reaches back,
    // the subscribe button and every episode, and Enter on the button subscribes.
    void addByUrlAndPreviewByKeyboard()
    {
        setSignedIn(true);
        QQuickWindow *w = window.get();
        w->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(w));
        push(u"PodcastsScreen"_qs);
        QTRY_VERIFY(item(u"podcastAddMenuButton"_qs));
        QVERIFY(showFocusMarks(w));
        // Goes once round with Tab and once with Shift+Tab. The first walk must be sound and
        // contain the wanted names; the second must give the same stops in reverse. "seen" hands
        // the forward walk to a caller that wants to look closer.
        const auto round = [&](const QStringList &wanted, KeyWalk *seen = nullptr) {
            const KeyWalk walk = walkRound(w);
            if (seen)
                *seen = walk;
            QVERIFY2(walk.ok(), qPrintable(walk.text()));
            const QString missing = walk.missing(wanted);
            QVERIFY2(missing.isEmpty(), qPrintable(missing));
            const KeyWalk back = walkRound(w, true);
            QVERIFY2(back.ok(), qPrintable(back.text()));
            QVERIFY2(back.names == backwards(walk), qPrintable(back.text() + u"\nexpected: "_qs + backwards(walk).join(u", "_qs)));
        };
        item(u"podcastSearchButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(tabUntil(w, u"podcastAddMenuButton"_qs));
        // Enter on the focused button, with no mouse involved, so the menu knows it was opened by
        // the keyboard.
        QTest::keyClick(w, Qt::Key_Return);
        QObject *menu = child(u"podcastAddMenu"_qs);
        QTRY_VERIFY(menu->property("opened").toBool());
        // Opened by the keys, the menu lights its first entry at once.
        QTRY_COMPARE(focusedName(w), u"addByUrl"_qs);
        QVERIFY2(focusMarkProblem(w).isEmpty(), qPrintable(focusMarkProblem(w)));
        // The menu already rests on its first entry, which is the one wanted, so a second Enter is
        // enough to choose it.
        QTest::keyClick(w, Qt::Key_Return);
        QObject *dialog = child(u"addByUrlDialog"_qs);
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTRY_COMPARE(focusedName(w), u"addByUrlField"_qs);
        round({u"addByUrlField"_qs, u"addByUrlCancel"_qs, u"addByUrlAdd"_qs});
        // A QVERIFY2 that fails inside the lambda returns only from the lambda. Without this test
        // the code would go on typing with the focus in an unknown place.
        if (QTest::currentTestFailed())
            return;
        // Both rounds end where they began, so the keys typed next go into the field.
        QCOMPARE(focusedName(w), u"addByUrlField"_qs);
        typeKeys(w, feedOf(u"garden-notes"_qs));
        QVERIFY(tabUntil(w, u"addByUrlAdd"_qs));
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"podcastDetailScreen"_qs);
        QCOMPARE(findItem(top(), u"podcastHeaderTitle"_qs)->property("text").toString(), u"Garden Notes"_qs);
        // The dialog belongs to the podcasts screen, which still lies under the new one, so the
        // pointer is still good for asking.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QVERIFY(QMetaObject::invokeMethod(stack.get(), "pop"));
        QTRY_COMPARE(top()->objectName(), u"podcastsScreen"_qs);

        push(u"PodcastPreviewScreen"_qs, {{u"show"_qs, QVariant::fromValue(directoryShow(u"signal-and-noise"_qs))}});
        // The feed of this show has four episodes; the walk waits for them, because rows arriving
        // later would add a stop.
        QTRY_COMPARE(findItems(top(), u"episodeRow"_qs).size(), 4);
        QTRY_VERIFY(item(u"previewSubscribe"_qs)->isVisible());
        item(u"backButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
        KeyWalk preview;
        round({u"backButton"_qs, u"previewSubscribe"_qs, u"episodeRow"_qs}, &preview);
        if (QTest::currentTestFailed())
            return;
        // The episodes are one stop; the arrows reach every one of them.
        QCOMPARE(preview.names.count(u"episodeRow"_qs), 1);
        QVERIFY(tabUntil(w, u"episodeRow"_qs));
        // The set begins with the row that has the focus and three presses of Down add the others:
        // 1 + 3 = 4 distinct rows, so no press was lost.
        QSet<QQuickItem *> episodes{focused()};
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(w, Qt::Key_Down);
            QVERIFY2(focusProblem(item(u"previewList"_qs)).isEmpty(), qPrintable(focusProblem(item(u"previewList"_qs))));
            episodes.insert(focused());
        }
        QCOMPARE(episodes.size(), 4);
        // Goes backwards from the episodes to the button above them.
        QVERIFY(tabUntil(w, u"previewSubscribe"_qs, true));
        QTest::keyClick(w, Qt::Key_Return);
        QTRY_COMPARE(top()->objectName(), u"podcastDetailScreen"_qs);
    }

    // The "+" menu opens under its button and keeps off the window's right edge.
    void theAddMenuKeepsOffTheEdge()
    {
        push(u"PodcastsScreen"_qs);
        // The menu's place depends on the window's real geometry, so the test waits until the
        // window is shown.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        tap(item(u"podcastAddMenuButton"_qs));
        QObject *menu = child(u"podcastAddMenu"_qs);
        QTRY_VERIFY(menu->property("opened").toBool());
        // A menu is no item itself, so its drawn extent is taken from its background.
        auto *box = qobject_cast<QQuickItem *>(menu->property("background").value<QObject *>());
        QVERIFY(box);
        const QRectF shown = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        // The window is 480 wide, so the menu's right edge may lie at 468 at most, with half a
        // pixel for rounding.
        QVERIFY2(shown.right() <= window->width() - 12 + 0.5, qPrintable(QString::number(shown.right())));
        // The menu must not begin above the top edge of its button.
        QVERIFY(shown.top() >= item(u"podcastAddMenuButton"_qs)->mapToScene(QPointF()).y());
        QVERIFY(findItem(window->contentItem(), u"addByUrl"_qs)->isVisible());
    }

    // A directory row's add button adds the show as found in the index and opens it.
    void addFromTheChart()
    {
        setSignedIn(true);
        push(u"PodcastsScreen"_qs);
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = rowTitled(u"podcastDirectoryRow"_qs, u"Garden Notes"_qs)));
        // The add button is looked up inside the row, since every directory row has one of that
        // name.
        click(findItem(row, u"podcastAdd"_qs));
        QTRY_COMPARE(top()->objectName(), u"podcastDetailScreen"_qs);
        // "index" tells the server that the address came from the directory.
        QCOMPARE(QJsonDocument::fromJson(requestsTo("/api/podcasts/feeds").first().body).object().value(u"source"),
                 QJsonValue(u"index"_qs));
        // Adding a show also subscribes to it, and the notifier the other screens share learns of
        // it.
        QTRY_VERIFY(subscriptions->isSubscribed(u"garden-notes"_qs));
    }

    // The file comes through the picker; it is read leniently, and one over the cap is refused unread.
    void importOpml_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("file"); // "list", "large", "none" (cancelled)
        QTest::addColumn<int>("pickerAsked");
        QTest::addColumn<int>("imports");
        QTest::addColumn<QString>("snackText");
        // A file is ready, yet the picker is asked 0 times: the sign-in is checked before the file
        // dialog would open.
        QTest::newRow("signed out") << false << u"list"_qs << 0 << 0 << u"Sign in to import podcasts"_qs;
        // Two of the three addresses lead to feeds the local server has; the third does not, and
        // it is counted without stopping the import.
        QTest::newRow("two known feeds and one unknown")
            << true << u"list"_qs << 1 << 1 << u"Imported 2 podcast(s), 1 failed"_qs;
        // The file is 4 * 1024 * 1024 + 1 = 4194305 bytes, one more than the cap, and no import
        // request may follow.
        QTest::newRow("over the size cap")
            << true << u"large"_qs << 1 << 0 << u"That file is too large to import (over 4 MiB)"_qs;
        // An empty text here means that the snack bar has to stay hidden.
        QTest::newRow("cancelled") << true << u"none"_qs << 1 << 0 << QString();
    }
    void importOpml()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, file);
        QFETCH(int, pickerAsked);
        QFETCH(int, imports);
        QFETCH(QString, snackText);
        setSignedIn(signedIn);
        // A title with a byte that is no UTF-8: it is replaced, and the import goes ahead.
        const QByteArray opml = "<?xml version=\"1.0\"?><opml version=\"2.0\"><body>"
                                "<outline type=\"rss\" text=\"Garden \xFF\" xmlUrl=\"" + feedOf(u"garden-notes"_qs).toUtf8() + "\"/>"
                                "<outline type=\"rss\" text=\"Long\" xmlUrl=\"" + feedOf(u"long-read-aloud"_qs).toUtf8() + "\"/>"
                                "<outline type=\"rss\" text=\"Gone\" xmlUrl=\"http://127.0.0.1:9/gone.xml\"/>"
                                "</body></opml>";
        // The "none" row sets no path, so the picker keeps the empty answer from init().
        if (file == u"list")
            picker->setPath(writeFile(u"list.opml"_qs, opml));
        else if (file == u"large")
            picker->setPath(writeFile(u"large.opml"_qs, QByteArray(4 * 1024 * 1024 + 1, ' ')));
        push(u"PodcastsScreen"_qs);
        QVERIFY(QMetaObject::invokeMethod(child(u"importOpml"_qs), "triggered"));
        QTRY_COMPARE(picker->asked(), pickerAsked);
        if (imports > 0) {
            // The notice of the running import has to be caught before the result replaces it; the
            // two waits therefore stand in this order.
            QTRY_COMPARE(snack(), u"Importing\u2026 this can take a minute"_qs);
            QTRY_COMPARE(snack(), snackText);
            // The imported shows lead the list as subscriptions, without the screen being opened
            // again.
            QTRY_COMPARE(rowTitles(u"podcastShowRow"_qs).mid(0, 2), (QStringList{u"Garden Notes"_qs, u"The Long Read Aloud"_qs}));
        } else if (!snackText.isEmpty()) {
            QTRY_COMPARE(snack(), snackText);
        } else {
            // Nothing happens that could be waited for, so a fixed pause gives a wrong message
            // time to appear.
            QTest::qWait(200);
            QVERIFY(!snackShown());
        }
        // Holds for every row: no request signed out, over the cap or cancelled.
        QCOMPARE(requestsTo("/api/podcasts/import-opml").size(), imports);
    }

    // Signed in: the button follows the list, never reads "Subscribe" for a followed show while the list
    // reloads, and a failed change says so; signed out there is no button.
    void detailSubscribeButton()
    {
        setSignedIn(true);
        push(u"PodcastDetailScreen"_qs, {{u"show"_qs, QVariant::fromValue(catalogueShow(u"kitchen-table-science"_qs))}});
        QQuickItem *button = item(u"subscribeButton"_qs);
        // The button shows only once the subscriptions are known, so it is looked up and tested
        // for visibility on each poll.
        QTRY_VERIFY((button = item(u"subscribeButton"_qs)) && button->isVisible());
        QCOMPARE(button->property("text").toString(), u"Subscribe"_qs);
        click(button);
        QTRY_COMPARE(button->property("text").toString(), u"Subscribed"_qs);
        QTRY_VERIFY(button->isEnabled()); // the change, with its reload, has ended

        // A slow reload after unsubscribing: the old list stays until the new one is there.
        StandinResponse slow = StandinResponse::json("[]");
        // Long enough for the state during the reload to be observed before the empty list
        // arrives.
        slow.delay = std::chrono::milliseconds(600);
        server.script("GET", "/api/podcasts/subscriptions", slow);
        click(button);
        // At this moment the server has already been asked again but has not answered. The next
        // line checks that the button still follows the old list.
        QTRY_VERIFY(subscriptions->isLoading());
        QCOMPARE(button->property("text").toString(), u"Subscribed"_qs);
        QTRY_COMPARE(button->property("text").toString(), u"Subscribe"_qs);
        QTRY_VERIFY(button->isEnabled());
        // Drops what is left of the scripted answers, so the next step meets only its own.
        server.clearScripts();

        // Only the change itself fails here; the text carries the status, and the button keeps its
        // old label because the list has not changed.
        server.script("POST", "/api/podcasts/subscriptions", StandinResponse::json("{}", 500));
        click(button);
        QTRY_COMPARE(snack(), u"Subscribe failed: Exception: HTTP 500"_qs);
        QCOMPARE(button->property("text").toString(), u"Subscribe"_qs);

        // The screen stays open while the account changes, so the button has to follow the flag
        // and not just its state at opening.
        setSignedIn(false);
        QTRY_VERIFY(!button->isVisible());
    }

    // A change runs once: while it (and the reload after it) runs the button is busy and a second press
    // sends nothing; a directory row's add, pressed twice, adds once and opens one screen.
    void pressedTwiceActsOnce()
    {
        setSignedIn(true);
        push(u"PodcastDetailScreen"_qs, {{u"show"_qs, QVariant::fromValue(catalogueShow(u"kitchen-table-science"_qs))}});
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = item(u"subscribeButton"_qs)) && button->isVisible());
        click(button);
        QTRY_COMPARE(button->property("text").toString(), u"Subscribed"_qs);
        QTRY_VERIFY(button->isEnabled());

        // The reload after the change is slow: the change runs until it has come.
        StandinResponse slow = StandinResponse::json("[]");
        slow.delay = std::chrono::milliseconds(600);
        server.script("GET", "/api/podcasts/subscriptions", slow);
        // A real mouse click, since the question is whether a disabled button lets a press
        // through; click() would go round that.
        tap(button);
        QTRY_VERIFY(button->property("busy").toBool());
        QVERIFY(!button->isEnabled());
        // Sent while the slow reload still runs, so it meets the disabled button.
        tap(button);
        QTRY_COMPARE(button->property("text").toString(), u"Subscribe"_qs);
        QTRY_VERIFY(button->isEnabled());
        QVERIFY(!button->property("busy").toBool());
        // Leaves time for a request from the second press to turn up before they are counted.
        QTest::qWait(300);
        QCOMPARE(requestsTo("/api/podcasts/subscriptions/kitchen-table-science").size(), 1);
        QVERIFY(!snackShown());
        server.clearScripts();

        QVERIFY(QMetaObject::invokeMethod(stack.get(), "pop"));
        push(u"PodcastsScreen"_qs);
        // Taken after the push, so the comparison at the end does not depend on what pop() left on
        // the stack.
        const int before = depth();
        QQuickItem *row = nullptr;
        QTRY_VERIFY((row = rowTitled(u"podcastDirectoryRow"_qs, u"Garden Notes"_qs)));
        // The second press comes before the first one's answer.
        QQuickItem *add = findItem(row, u"podcastAdd"_qs);
        QVERIFY(QMetaObject::invokeMethod(add, "clicked"));
        // The button is disabled within the first call itself, before any answer can have come.
        QVERIFY(!add->isEnabled());
        // Calls the row's own function, past the disabled button, so the row too has to refuse a
        // second add while the first runs.
        QVERIFY(QMetaObject::invokeMethod(row, "addPressed"));
        QTRY_COMPARE(top()->objectName(), u"podcastDetailScreen"_qs);
        // A second screen would open later than the first, so the depth is read only after a
        // pause.
        QTest::qWait(500);
        QCOMPARE(depth(), before + 1);
        QCOMPARE(requestsTo("/api/podcasts/feeds").size(), 1);
    }

    // Marks and bars from the saved progress; a tap plays the episode from the saved position with the
    // loaded episodes as its skip list, and the held mark stays while paused. Feed texts are plain text.
    void episodesAndResume()
    {
        setSignedIn(true);
        const QString show = u"kitchen-table-science"_qs;
        // Three cases of saved progress, set before the screen asks for them: started (12 s),
        // completed (with 30 s still saved) and opened at zero.
        media->setPosition(show + u"-e6"_qs, QJsonObject{{u"position_seconds"_qs, 12}, {u"completed"_qs, false}});
        media->setPosition(show + u"-e5"_qs, QJsonObject{{u"position_seconds"_qs, 30}, {u"completed"_qs, true}});
        media->setPosition(show + u"-e4"_qs, QJsonObject{{u"position_seconds"_qs, 0}, {u"completed"_qs, false}});
        push(u"PodcastDetailScreen"_qs, {{u"show"_qs, QVariant::fromValue(catalogueShow(show))}});
        QTRY_VERIFY(episodeRow(show + u"-e6"_qs));
        QTRY_VERIFY(episodeRow(show + u"-e6"_qs)->property("hasProgress").toBool());
        QCOMPARE(markOf(show + u"-e6"_qs), u"play"_qs);
        // The bar is the saved position over the episode's length: 12 of 20 seconds, which is 0.6.
        QCOMPARE(episodeRow(show + u"-e6"_qs)->property("progress").toDouble(), 12.0 / 20.0);
        QCOMPARE(markOf(show + u"-e5"_qs), u"completed"_qs);
        // A completed episode shows its mark and no bar, although a position is saved for it.
        QVERIFY(!episodeRow(show + u"-e5"_qs)->property("hasProgress").toBool());
        // A saved position of zero counts as not started.
        QVERIFY(!episodeRow(show + u"-e4"_qs)->property("hasProgress").toBool());
        // A date, a bullet and the length in whole minutes; 20 seconds come out as "0m".
        QVERIFY(findItem(episodeRow(show + u"-e6"_qs), u"episodeSubtitle"_qs)->property("text").toString()
                    .contains(QRegularExpression(u"^\\d{4}-\\d{2}-\\d{2} \u2022 0m$"_qs)));
        // Titles and descriptions come from a feed. As plain text, markup in them cannot change
        // how the screen is drawn or make it load something.
        for (const QString &name : {u"podcastHeaderTitle"_qs, u"podcastHeaderAuthor"_qs, u"podcastDescription"_qs})
            QCOMPARE(item(name)->property("textFormat").toInt(), int(Qt::PlainText));
        // The feed's markup is neither drawn nor shown as tags: its words are.
        const QString description = item(u"podcastDescription"_qs)->property("text").toString();
        QVERIFY2(!description.isEmpty() && !description.contains(u'<'), qPrintable(description));
        QCOMPARE(findItem(episodeRow(show + u"-e6"_qs), u"episodeTitle"_qs)->property("textFormat").toInt(), int(Qt::PlainText));

        tap(episodeRow(show + u"-e6"_qs));
        QTRY_COMPARE_WITH_TIMEOUT(harness->state().status, PlayStatus::playing, PlayTimeoutMs);
        QCOMPARE(harness->state().episode->episodeId, show + u"-e6"_qs);
        // Playback has to reach 12 seconds, the saved position; the bound of 15 below leaves some
        // room for the time the poll takes.
        QTRY_VERIFY(harness->state().position.has_value() && harness->state().position->count() >= 12);
        QVERIFY2(harness->state().position->count() < 15, qPrintable(QString::number(harness->state().position->count())));
        // Skipping is possible only with other episodes queued, so this shows that the loaded ones
        // were passed along.
        QVERIFY(harness->audio->canSkip());
        QTRY_COMPARE(markOf(show + u"-e6"_qs), u"held"_qs);
        await(harness->audio->pause());
        QTRY_COMPARE(harness->state().status, PlayStatus::paused);
        QCOMPARE(markOf(show + u"-e6"_qs), u"held"_qs);
        // The mark of the held episode must not spread to its neighbours.
        QCOMPARE(markOf(show + u"-e4"_qs), u"play"_qs);
    }

    // Without an account the episodes still load, but there is no subscribe button and no saved
    // progress, and the server is not even asked for it. The test waits for a row first, so the
    // absence is read from a loaded screen.
    void detailSignedOut()
    {
        push(u"PodcastDetailScreen"_qs, {{u"show"_qs, QVariant::fromValue(catalogueShow(u"kitchen-table-science"_qs))}});
        QTRY_VERIFY(episodeRow(u"kitchen-table-science-e6"_qs));
        QVERIFY(!item(u"subscribeButton"_qs)->isVisible());
        QVERIFY(!episodeRow(u"kitchen-table-science-e6"_qs)->property("hasProgress").toBool());
        QCOMPARE(requestsTo("/api/podcasts/shows/kitchen-table-science/progress").size(), 0);
    }

    // The feed's show and episodes; "Subscribe" once, busy until the detail screen takes its place.
    void previewSubscribes()
    {
        setSignedIn(true);
        // The list goes below the preview, so that the depth at the end tells a replaced preview
        // from one left under the detail screen.
        push(u"PodcastsScreen"_qs);
        push(u"PodcastPreviewScreen"_qs, {{u"show"_qs, QVariant::fromValue(directoryShow(u"signal-and-noise"_qs))}});
        QTRY_COMPARE(findItems(top(), u"episodeRow"_qs).size(), 4);
        // A previewed episode carries the "article" mark where the detail screen's rows have
        // "play".
        QCOMPARE(findItems(top(), u"episodeRow"_qs).first()->property("mark").toString(), u"article"_qs);
        QCOMPARE(item(u"podcastHeaderCount"_qs)->property("text").toString(), u"4 episodes"_qs);
        QQuickItem *subscribe = item(u"previewSubscribe"_qs);
        server.clearRequests();
        click(subscribe);
        // Invoked directly, so the second press reaches the handler even though the button is
        // already disabled; only one request may result.
        click(subscribe);
        QVERIFY(!subscribe->isEnabled());
        QVERIFY(findItem(subscribe, u"buttonSpinner"_qs)->isVisible());
        QTRY_COMPARE(top()->objectName(), u"podcastDetailScreen"_qs);
        QCOMPARE(depth(), 2); // in the preview's place, above the podcasts list
        QCOMPARE(requestsTo("/api/podcasts/feeds").size(), 1);
        QCOMPARE(QJsonDocument::fromJson(requestsTo("/api/podcasts/feeds").first().body).object().value(u"source"),
                 QJsonValue(u"index"_qs));
        QTRY_COMPARE(item(u"subscribeButton"_qs)->property("text").toString(), u"Subscribed"_qs);
    }

    // Both rows end on the preview with a message: one is stopped before any request for want of
    // an account, the other by the server's refusal.
    void previewFailures_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("feed");
        QTest::addColumn<QString>("snackText");
        QTest::newRow("signed out") << false << u"signal-and-noise"_qs << u"Sign in to subscribe"_qs;
        QTest::newRow("the server refuses") << true << u"signal-and-noise"_qs << u"Could not subscribe to that podcast"_qs;
    }
    void previewFailures()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, feed);
        QFETCH(QString, snackText);
        setSignedIn(signedIn);
        // Scripted for both rows; in the signed-out row the missing account already decides the
        // message.
        server.script("POST", "/api/podcasts/feeds", StandinResponse::json("{}", 500));
        push(u"PodcastPreviewScreen"_qs, {{u"show"_qs, QVariant::fromValue(directoryShow(feed))}});
        QTRY_COMPARE(findItems(top(), u"episodeRow"_qs).size(), 4);
        click(item(u"previewSubscribe"_qs));
        QTRY_COMPARE(snack(), snackText);
        // The button has to come back after the failure, or the user could not try again.
        QTRY_VERIFY(item(u"previewSubscribe"_qs)->isEnabled());
        QCOMPARE(top()->objectName(), u"podcastPreviewScreen"_qs);
    }

    // A show without a feed address says its feed cannot be read instead of spinning.
    void previewWithoutAFeed()
    {
        // A copy of a known show without its address; the catalogue and the directory are not
        // changed.
        Podcast none = directoryShow(u"garden-notes"_qs);
        none.feedUrl.clear();
        push(u"PodcastPreviewScreen"_qs, {{u"show"_qs, QVariant::fromValue(none)}});
        QTRY_VERIFY(item(u"previewFailed"_qs)->isVisible());
        QVERIFY(!item(u"previewLoading"_qs)->isVisible());
        // With nothing to ask for, the screen goes to its failed state without a request.
        QCOMPARE(requestsTo("/api/podcasts/preview").size(), 0);
    }

    // The catalogue's first page fails under the chart: the error and a retry show below "Browse".
    void failedCatalogueUnderTheChart()
    {
        // The scripted failure answers the first request only; the retry below then gets the real
        // catalogue.
        server.script("GET", "/api/podcasts/shows", StandinResponse::json(R"({"error":"down"})", 503));
        push(u"PodcastsScreen"_qs);
        // The chart has its own request and must show although the catalogue failed.
        QTRY_VERIFY(!rowTitles(u"podcastDirectoryRow"_qs).isEmpty());
        QTRY_VERIFY(item(u"emptyText"_qs)->isVisible());
        // Only the start is compared, as the rest comes from the failure itself.
        QVERIFY(item(u"emptyText"_qs)->property("text").toString().startsWith(u"Error: "_qs));
        QQuickItem *retry = item(u"retryFirstPage"_qs);
        QVERIFY(retry && retry->isVisible());
        click(retry);
        QTRY_VERIFY(rowTitles(u"podcastShowRow"_qs).size() >= 2);
        QVERIFY(!item(u"emptyText"_qs)->isVisible());
        QVERIFY(!item(u"retryFirstPage"_qs)->isVisible());
    }

    // The feed cannot be fetched, so the preview is asked for and fails. The header still shows
    // the title, because that comes from the show handed in and not from the feed. Retry sends one
    // more request, from 1 to 2, and the failure shows again.
    void previewOfABrokenFeed()
    {
        Podcast gone = directoryShow(u"garden-notes"_qs);
        gone.feedUrl = u"http://127.0.0.1:9/gone.xml"_qs;
        push(u"PodcastPreviewScreen"_qs, {{u"show"_qs, QVariant::fromValue(gone)}});
        QTRY_VERIFY(item(u"previewFailed"_qs)->isVisible());
        QCOMPARE(item(u"previewFailed"_qs)->property("text").toString(), u"Could not load this feed"_qs);
        QCOMPARE(item(u"podcastHeaderTitle"_qs)->property("text").toString(), u"Garden Notes"_qs);
        QCOMPARE(requestsTo("/api/podcasts/preview").size(), 1);
        click(item(u"previewRetry"_qs));
        QTRY_COMPARE(requestsTo("/api/podcasts/preview").size(), 2);
        QTRY_VERIFY(item(u"previewFailed"_qs)->isVisible());
    }

    void screenshots()
    {
        const QString shots = screenshotDir();
        // Without a target directory there is nothing to save, so the test is skipped and not
        // counted as passed.
        if (shots.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        // Gets the very theme object that the QML in this engine uses under the name Neu, so a
        // change of mode recolours the screens already open.
        auto *theme = engine->singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        setSignedIn(true);
        await(api()->subscribe(u"kitchen-table-science"_qs, token));
        const QString show = u"kitchen-table-science"_qs;
        media->setPosition(show + u"-e6"_qs, QJsonObject{{u"position_seconds"_qs, 12}, {u"completed"_qs, false}});
        media->setPosition(show + u"-e5"_qs, QJsonObject{{u"position_seconds"_qs, 30}, {u"completed"_qs, true}});
        for (const bool dark : {false, true}) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            // The colours move over to the new mode; a picture taken before the end would mix
            // both.
            QTRY_VERIFY(!theme->isAnimating());
            // The window's own colour is not bound to the theme, so it is set by hand for what the
            // stack leaves uncovered.
            window->setColor(theme->theme().scaffoldBackground);
            const QString suffix = dark ? u"-dark.png"_qs : u"-light.png"_qs;
            const auto save = [&](const QString &name) { QVERIFY(saveScreenshot(window.get(), shots, name + suffix, 1200)); };
            // Takes the stack back to its root after each mode, so the screens of the first round
            // do not pile up under the second.
            const auto back = [&] { QVERIFY(QMetaObject::invokeMethod(stack.get(), "popToRoot")); };

            push(u"PodcastsScreen"_qs);
            QTRY_VERIFY(rowTitled(u"podcastShowRow"_qs, u"Kitchen Table Science"_qs));
            QTRY_VERIFY(!rowTitles(u"podcastDirectoryRow"_qs).isEmpty());
            save(u"podcasts-home"_qs);
            tap(item(u"podcastAddMenuButton"_qs));
            QTRY_VERIFY(child(u"podcastAddMenu"_qs)->property("opened").toBool());
            save(u"podcasts-add-menu"_qs);
            // Closed and waited for, or the menu would still lie over the next pictures.
            QVERIFY(QMetaObject::invokeMethod(child(u"podcastAddMenu"_qs), "close"));
            QTRY_VERIFY(!child(u"podcastAddMenu"_qs)->property("visible").toBool());
            // The keys' mark on a chip and on a row.
            item(u"categoryChip_Comedy"_qs)->forceActiveFocus(Qt::TabFocusReason);
            save(u"podcasts-chip-focus"_qs);
            QVERIFY(QMetaObject::invokeMethod(child(u"addByUrl"_qs), "triggered"));
            QTRY_VERIFY(child(u"addByUrlDialog"_qs)->property("opened").toBool());
            save(u"podcasts-add-dialog"_qs);
            // Rejecting closes the dialog without adding anything.
            QVERIFY(QMetaObject::invokeMethod(child(u"addByUrlDialog"_qs), "reject"));
            QTRY_VERIFY(!child(u"addByUrlDialog"_qs)->property("visible").toBool());

            push(u"PodcastDetailScreen"_qs, {{u"show"_qs, QVariant::fromValue(catalogueShow(show))}});
            // The progress is waited for as well, so the bar and the marks set above are in the
            // picture.
            QTRY_VERIFY(episodeRow(show + u"-e6"_qs) && episodeRow(show + u"-e6"_qs)->property("hasProgress").toBool());
            save(u"podcasts-detail"_qs);
            item(u"subscribeButton"_qs)->forceActiveFocus(Qt::TabFocusReason);
            save(u"podcasts-detail-focus"_qs);
            push(u"PodcastPreviewScreen"_qs, {{u"show"_qs, QVariant::fromValue(directoryShow(u"signal-and-noise"_qs))}});
            QTRY_COMPARE(findItems(top(), u"episodeRow"_qs).size(), 4);
            save(u"podcasts-preview"_qs);
            back();
        }

        // With the keyboard's focus on a control, at the narrowest and the widest width.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(showFocusMarks(window.get()));
        // Handed to saveAtWidthsAndThemes(), which needs a way to change the mode; it repeats the
        // steps of the loop above, including the wait for the colours.
        const auto themed = [&](bool dark) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme->isAnimating());
            window->setColor(theme->theme().scaffoldBackground);
        };
        push(u"PodcastsScreen"_qs);
        QTRY_VERIFY(rowTitled(u"podcastShowRow"_qs, u"Kitchen Table Science"_qs));
        QTRY_VERIFY(item(u"categoryChip_Comedy"_qs));
        rowTitled(u"podcastShowRow"_qs, u"Kitchen Table Science"_qs)->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(saveAtWidthsAndThemes(window.get(), shots, u"podcasts-list-focus"_qs, themed, stack.get(), 1200));
        // The chart's current row, one down from its first.
        QTRY_VERIFY(!rowTitles(u"podcastDirectoryRow"_qs).isEmpty());
        shownInOrder(u"podcastDirectoryRow"_qs).first()->forceActiveFocus(Qt::TabFocusReason);
        // A real arrow key, so that the section itself moves its current row and the mark with it.
        QTest::keyClick(window.get(), Qt::Key_Down);
        QVERIFY(saveAtWidthsAndThemes(window.get(), shots, u"podcasts-chart-focus"_qs, themed, stack.get(), 1200));
        push(u"PodcastDetailScreen"_qs, {{u"show"_qs, QVariant::fromValue(catalogueShow(show))}});
        QTRY_VERIFY(episodeRow(show + u"-e6"_qs));
        episodeRow(show + u"-e6"_qs)->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(saveAtWidthsAndThemes(window.get(), shots, u"podcasts-show-focus"_qs, themed, stack.get(), 1200));
        push(u"PodcastPreviewScreen"_qs, {{u"show"_qs, QVariant::fromValue(directoryShow(u"signal-and-noise"_qs))}});
        QTRY_COMPARE(findItems(top(), u"episodeRow"_qs).size(), 4);
        item(u"previewSubscribe"_qs)->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(saveAtWidthsAndThemes(window.get(), shots, u"podcasts-preview-focus"_qs, themed, stack.get(), 1200));
        // Back to the root first, so that the dialog is opened from a new podcasts screen.
        QVERIFY(QMetaObject::invokeMethod(stack.get(), "popToRoot"));
        push(u"PodcastsScreen"_qs);
        QVERIFY(QMetaObject::invokeMethod(child(u"addByUrl"_qs), "triggered"));
        QTRY_VERIFY(child(u"addByUrlDialog"_qs)->property("opened").toBool());
        // Walks with Tab from the dialog's field to its Add button, which gives the button its
        // mark as it would for a user.
        QVERIFY(tabUntil(window.get(), u"addByUrlAdd"_qs));
        QVERIFY(saveAtWidthsAndThemes(window.get(), shots, u"podcasts-add-focus"_qs, themed, stack.get(), 600));
    }
};

// Provides main() and the application object and runs the private slots. The include after it is
// needed because a class with Q_OBJECT declared in a source file has its meta-object code compiled
// into that same file.
QTEST_MAIN(TestPodcastScreens)
#include "tst_podcast_screens.moc"
