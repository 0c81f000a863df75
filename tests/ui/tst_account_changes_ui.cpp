// The account rule's table, screen by screen, in the real window over a real container, signed in at the real
// OpenID Connect provider against the stand-in:
// (a) a token refresh at the provider leaves the screen as it was: the same screen objects, the text
//     typed, the list's scroll position and what it shows, and no list is asked for again;
// (b) a sign-out and a sign-in as somebody else: on no frame the window draws after the sign-out
//     begins is anything of the first account shown, and the second account's data loads.
#include "app/AppRoot.h"
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "core/Async.h"
#include "core/Preferences.h"
#include "models/Podcast.h"
#include "platform/SecureStore.h"
#include "platform/FilePicker.h"
#include "providers/recordings/FoldersNotifier.h"
#include "providers/recordings/UploadsNotifier.h"
#include "providers/shell/HomeScreenModel.h"
#include "quillon/providers/Quillon.h"
#include "services/PodcastApi.h"

#include "IcecastFixture.h"
#include "ProviderBrowser.h"
#include "QuickItems.h"
#include "SceneGraphFlush.h"
#include "Screenshots.h"
#include "StandinAdmin.h"
#include "StandinAlarms.h"
#include "StandinCatalogue.h"
#include "StandinInbox.h"
#include "StandinMedia.h"
#include "StandinPodcasts.h"
#include "StandinRelay.h"
#include "StandinRecordings.h"
#include "StandinRoutes.h"
#include "StandinSchedules.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;
using namespace std::chrono_literals;

namespace {

// No polling in the background, so that every request after a refresh is one the refresh caused.
const QByteArray kConfig = "{\"schemaVersion\":1,\"ttlSeconds\":900,"
                           "\"flags\":{\"remoteControl\":false,\"recordings\":true,\"scheduledRecordings\":true},"
                           "\"nav\":{\"homeTabs\":[\"myStations\",\"browse\",\"recordings\"]}}";

QString providerBaseUrl()
{
    QFile f(qEnvironmentVariable("WAVORLY_TEST_OIDC_DIR") + QStringLiteral("/port"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(f.readAll().trimmed());
}

// The system browser: a fresh one (no provider session) for each login name.
class Browsers : public UrlOpener
{
public:
    bool open(const QUrl &url) override { return current && current->open(url); }
    void loginAs(const QString &name)
    {
        current = std::make_unique<ProviderBrowser>();
        current->login = name;
    }
    std::unique_ptr<ProviderBrowser> current;
};

QJsonObject recordingOf(const QString &id, const QString &title, const std::optional<QString> &folder = {})
{
    QJsonObject r{{u"id"_s, id}, {u"startedAt"_s, u"2026-11-02T08:00:00.000Z"_s}, {u"trackTitle"_s, title},
                  {u"source"_s, u"stream"_s}, {u"durationS"_s, 30}};
    if (folder)
        r.insert(u"folderId"_s, *folder);
    return r;
}

QJsonObject scheduleOf(const QString &id, const QString &station)
{
    return {{u"id"_s, id}, {u"stationuuid"_s, u"st-"_s + id}, {u"stationName"_s, station},
            {u"startsAt"_s, QDateTime::currentDateTimeUtc().addDays(1).toString(Qt::ISODateWithMs)},
            {u"durationS"_s, 600}, {u"repeatDays"_s, 0}, {u"status"_s, u"pending"_s}};
}

// Every item of the window that draws a text, and the texts drawn.
void collectTexts(QQuickItem *item, QStringList &out)
{
    if (!item || !item->isVisible() || item->opacity() <= 0)
        return;
    const QVariant text = item->property("text");
    if (text.isValid() && !text.toString().isEmpty())
        out.append(text.toString());
    for (QQuickItem *child : item->childItems())
        collectTexts(child, out);
}

} // namespace

class TestAccountChangesUi : public QObject, AppWindowItems
{
    Q_OBJECT

    // One row of the table: how to open the screen and leave work in progress on it, what it looks like
    // now (compared across a refresh), and what of each account it shows.
    struct Screen
    {
        const char *name;
        std::function<void()> open;
        std::function<void()> work;
        std::function<QVariantMap()> look;
        std::function<bool()> showsFirst;
        std::function<bool()> showsSecond;
        // Who signs in second: "bob" is no administrator, "dora" is one, so an admin screen shows her
        // the server's document again, without the first account's edit.
        const char *second = "bob";
    };

    StandinServer server;
    IcecastFixture icecast;
    std::optional<StandinRecordings> recordings;
    std::optional<StandinSchedules> schedules;
    std::optional<StandinAlarms> alarmSet;
    QTemporaryDir dir;
    std::shared_ptr<Browsers> browsers = std::make_shared<Browsers>();
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;
    QString aliceFolder;
    QList<Screen> screens;
    QVariant pushed;

    QuillonNotifier &account() { return container->quillon().store(); }
    QQuickItem *home() { return item(u"homeScreen"_s); }
    HomeScreenModel *homeModel() { return home()->property("model").value<HomeScreenModel *>(); }

    bool anyText(const QString &part) const
    {
        QStringList texts;
        collectTexts(window->contentItem(), texts);
        return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(part); });
    }
    void showTab(const QString &id)
    {
        const QVariantList tabs = homeModel()->tabs();
        for (int i = 0; i < tabs.size(); ++i)
            if (tabs[i].toMap().value(u"id"_s).toString() == id)
                homeModel()->setCurrentIndex(i);
        QTRY_COMPARE(homeModel()->currentTab(), id);
    }
    void pushRoute(const QString &route)
    {
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, pushed), Q_ARG(QString, route)));
        QTRY_VERIFY(settled());
    }
    void push(const QString &screen, const QVariantMap &properties)
    {
        QVERIFY(QMetaObject::invokeMethod(navigator(), "push", Q_RETURN_ARG(QVariant, pushed), Q_ARG(QString, screen),
                                          Q_ARG(QVariant, QVariant(properties))));
        QTRY_VERIFY(settled());
    }
    // Key by key into the item, as a user types.
    void typeInto(const QString &name, const QString &text)
    {
        QQuickItem *field = shown(name);
        QVERIFY2(field, qPrintable(name));
        field->forceActiveFocus();
        QTRY_VERIFY(field->hasActiveFocus() || window->activeFocusItem());
        for (const QChar c : text)
            QTest::keyClick(window, char(c.toLatin1()));
    }
    // A user's click at the middle of an item.
    void tap(const QString &name)
    {
        QQuickItem *target = shown(name);
        QVERIFY2(target, qPrintable(name));
        QTRY_VERIFY(target->width() > 0);
        QTest::mouseClick(window, Qt::LeftButton, {},
                          target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint());
    }
    bool checked(const QString &name) const
    {
        QQuickItem *found = shown(name);
        return found && found->property("checked").toBool();
    }
    bool adminSettled() const { return !container->adminAccess().loading(); }
    // The list view of a name: the item itself, or the view of a paged list.
    QQuickItem *listView(const QString &name) const
    {
        QQuickItem *found = shown(name);
        if (!found)
            return nullptr;
        if (auto *inner = found->property("listView").value<QQuickItem *>())
            return inner;
        return found;
    }
    // A list scrolled by `pixels`, once it can be.
    void scroll(const QString &name, qreal pixels)
    {
        QQuickItem *list = listView(name);
        QVERIFY2(list, qPrintable(name));
        QTRY_VERIFY(list->property("contentHeight").toReal() > list->height() + pixels);
        list->setProperty("contentY", list->property("contentY").toReal() + pixels);
    }
    // Where the list is, how many rows it has, and the objects it shows them from.
    QVariantMap listLook(const QString &name)
    {
        QQuickItem *list = listView(name);
        if (!list)
            return {{u"list"_s, u"none"_s}};
        QObject *controller = shown(name)->property("controller").value<QObject *>();
        return {{u"contentY"_s, list->property("contentY")}, {u"count"_s, list->property("count")},
                {u"model"_s, QVariant::fromValue(list->property("model").value<QObject *>())},
                {u"controller"_s, QVariant::fromValue(controller)}};
    }

    void start()
    {
        ContainerOverrides o;
        o.apiBaseUrl = server.baseUrl();
        o.preferences = std::make_shared<Preferences>(
            dir.filePath(u"prefs-%1.ini"_s.arg(QString::fromLatin1(QTest::currentTestFunction()))));
        o.secureStore = std::make_shared<InMemorySecureStore>();
        o.signInBaseUrl = providerBaseUrl();
        o.oidcClientId = u"wavorly-desktop"_s;
        o.urlOpener = browsers;
        o.audioOutput = u"null"_s;
        o.recordingsFolder = dir.filePath(u"captures"_s);
        container = std::make_unique<Container>(std::move(o));
        startBootstrapWork(*container);
        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(u"qrc:/qt/qml"_s);
        engine->rootContext()->setContextProperty(u"appContainer"_s, container.get());
        engine->load(QUrl(u"qrc:/qt/qml/Wavorly/Main.qml"_s));
        QVERIFY(!engine->rootObjects().isEmpty());
        window = qobject_cast<QQuickWindow *>(engine->rootObjects().first());
        QVERIFY(window);
        window->resize(900, 700);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QTRY_VERIFY(home());
    }
    void signInAs(const QString &name)
    {
        browsers->loginAs(name);
        await(container->quillon().loginOidc());
        QCOMPARE(account().account(), std::optional<QString>(name));
    }
    // What only the first account has, made through the app as that user would.
    void giveAliceHerData()
    {
        RadioStation own;
        own.stationUuid = u"alice-own"_s;
        own.name = u"Alice FM"_s;
        own.url = u"http://127.0.0.1:9/alice"_s;
        await(container->myStations().add(own));
        await(container->subscriptions().subscribe(QString::fromLatin1(DemoPodcasts::longShowId)));
        if (aliceFolder.isEmpty()) {
            const std::optional<RecordingFolder> folder = await(container->folders().create(u"Alice folder"_s, std::nullopt));
            QVERIFY(folder);
            aliceFolder = folder->id;
            for (int i = 0; i < 30; ++i)
                recordings->add(u"alice"_s, recordingOf(u"alice-%1"_s.arg(i), u"Alice take %1"_s.arg(i), aliceFolder));
        }
        await(container->recordingsLibrary().load());
        await(container->folders().load());
    }

    void defineScreens()
    {
        screens = {
            {"My Stations", [this] { showTab(u"myStations"_s); QTRY_VERIFY(anyText(u"Alice FM"_s)); },
             [this] { typeInto(u"myStationsFilter"_s, u"FM"_s); },
             [this] { return QVariantMap{{u"filter"_s, shown(u"myStationsFilter"_s)->property("text")},
                                         {u"list"_s, listLook(u"myStationsList"_s)}}; },
             [this] { return anyText(u"Alice FM"_s); }, [this] { return shown(u"myStationsEmpty"_s) != nullptr; }},
            {"recordings, a folder open", [this] {
                 showTab(u"recordings"_s);
                 container->currentFolder().setFolderId(aliceFolder);
                 QTRY_VERIFY(anyText(u"Alice take 1"_s));
             },
             [this] { scroll(u"recordingsList"_s, 300); },
             [this] { return QVariantMap{{u"folder"_s, container->currentFolder().folderIdVariant()},
                                         {u"list"_s, listLook(u"recordingsList"_s)}}; },
             [this] { return anyText(u"Alice take"_s) || anyText(u"Alice folder"_s); },
             [this] { return anyText(u"Bob take"_s); }},
            {"the recording editor, a title typed", [this] {
                 showTab(u"recordings"_s);
                 QTRY_COMPARE(container->recordingsLibrary().isLoading(), false);
                 std::optional<Recording> mine;
                 for (const Recording &r : container->recordingsLibrary().state().recordings)
                     if (r.id == u"alice-3"_s)
                         mine = r;
                 QVERIFY(mine);
                 push(u"RecordingEditScreen"_s, {{u"recording"_s, QVariant::fromValue(*mine)}});
                 QTRY_COMPARE(top()->objectName(), u"recordingEditScreen"_s);
                 QTRY_VERIFY(anyText(u"Alice take 3"_s));
             },
             [this] { typeInto(u"titleField"_s, u" (live)"_s); },
             [this] { return QVariantMap{{u"title"_s, text(u"titleField"_s)},
                                         {u"screen"_s, QVariant::fromValue<QObject *>(top())}}; },
             [this] { return anyText(u"Alice take"_s); },
             [this] { return top()->objectName() != u"recordingEditScreen"_s && anyText(u"Bob take"_s); }},
            {"scheduled recordings", [this] {
                 push(u"ScheduledRecordingsScreen"_s, {});
                 QTRY_COMPARE(top()->objectName(), u"scheduledRecordingsScreen"_s);
                 QTRY_VERIFY(anyText(u"Alice Radio"_s));
             },
             // The cancel dialog of Alice's schedule, open.
             [this] {
                 QTRY_VERIFY(shown(u"scheduleAction"_s));
                 QVERIFY(click(u"scheduleAction"_s));
                 QTRY_VERIFY(shown(u"cancelScheduleText"_s));
             },
             [this] { return QVariantMap{{u"list"_s, listLook(u"schedulesList"_s)},
                                         {u"dialog"_s, text(u"cancelScheduleText"_s)}}; },
             [this] { return anyText(u"Alice Radio"_s); }, [this] { return anyText(u"Bob Radio"_s); }},
            {"podcasts", [this] {
                 pushRoute(u"/podcasts"_s);
                 QTRY_COMPARE(top()->objectName(), u"podcastsScreen"_s);
                 QTRY_VERIFY(anyText(u"Subscribed"_s));
             },
             [this] { window->resize(900, 420); scroll(u"podcastList"_s, 120); },
             [this] { return QVariantMap{{u"list"_s, listLook(u"podcastList"_s)}}; },
             [this] { return anyText(u"Subscribed"_s); },
             [this] { return !container->subscriptions().isLoading() && shown(u"podcastList"_s) != nullptr; }},
            {"a show", [this] {
                 Podcast show;
                 for (const Podcast &p : await(container->podcastApi()->shows(50, 0)))
                     if (p.showId == QString::fromLatin1(DemoPodcasts::longShowId))
                         show = p;
                 push(u"PodcastDetailScreen"_s, {{u"show"_s, QVariant::fromValue(show)}});
                 QTRY_COMPARE(top()->objectName(), u"podcastDetailScreen"_s);
                 QTRY_COMPARE(text(u"subscribeButton"_s), u"Subscribed"_s);
             },
             [this] { scroll(u"episodeList"_s, 400); },
             [this] { return QVariantMap{{u"list"_s, listLook(u"episodeList"_s)}, {u"button"_s, text(u"subscribeButton"_s)}}; },
             [this] { return shown(u"subscribeButton"_s) && text(u"subscribeButton"_s) == u"Subscribed"_s; },
             [this] { return shown(u"subscribeButton"_s) && text(u"subscribeButton"_s) == u"Subscribe"_s; }},
            {"alarms", [this] {
                 pushRoute(u"/alarms"_s);
                 QTRY_COMPARE(top()->objectName(), u"alarmsScreen"_s);
                 await(container->alarms().syncFromServer());
                 QTRY_VERIFY(anyText(u"Alice Far FM"_s));
             },
             [] {},
             [this] { return QVariantMap{{u"rows"_s, container->otherDeviceAlarms().count()}}; },
             [this] { return anyText(u"Alice Far FM"_s); },
             [this] {
                 // The next synchronisation is the second account's (a pull, here).
                 if (!anyText(u"Bob Far FM"_s))
                     detach(container->alarms().syncFromServer(), u"alarm sync"_s);
                 return anyText(u"Bob Far FM"_s);
             }},
            {"duplicates, a search typed", [this] {
                 pushRoute(u"/admin/dups"_s);
                 QTRY_COMPARE(top()->objectName(), u"dupQueueScreen"_s);
                 QTRY_VERIFY(shown(u"dupList"_s));
             },
             [this] { typeInto(u"dupSearch"_s, u"jazz"_s); scroll(u"dupList"_s, 200); },
             [this] { return QVariantMap{{u"search"_s, shown(u"dupSearch"_s)->property("text")},
                                         {u"body"_s, QVariant::fromValue<QObject *>(shown(u"dupQueueBody"_s))},
                                         {u"list"_s, listLook(u"dupList"_s)}}; },
             [this] { return shown(u"dupList"_s) != nullptr; },
             [this] { return shown(u"adminRefusal"_s) != nullptr && !container->adminAccess().loading(); }},
            {"the override editor, a city typed", [this] {
                 push(u"admin/StationEditorScreen"_s, {{u"uuid"_s, u"dup1-1"_s}});
                 QTRY_COMPARE(top()->objectName(), u"stationEditorScreen"_s);
                 QTRY_VERIFY(shown(u"stationEditorForm"_s));
             },
             [this] { typeInto(u"overrideField_city"_s, u"Zyxton"_s); },
             [this] { return QVariantMap{{u"city"_s, text(u"overrideField_city"_s)},
                                         {u"body"_s, QVariant::fromValue<QObject *>(shown(u"stationEditorBody"_s))},
                                         {u"save"_s, shown(u"saveOverride"_s)->isEnabled()}}; },
             [this] { return anyText(u"Zyxton"_s); },
             [this] { return adminSettled() && shown(u"stationEditorForm"_s) && text(u"overrideField_city"_s).isEmpty(); },
             "dora"},
            {"the client configuration editor, a flag switched", [this] {
                 pushRoute(u"/admin/config"_s);
                 QTRY_COMPARE(top()->objectName(), u"clientConfigScreen"_s);
                 QTRY_VERIFY(shown(u"configFlag_podcasts"_s));
                 QTRY_COMPARE(text(u"configSave"_s), u"Saved"_s);
             },
             [this] { tap(u"configFlag_podcasts"_s); QTRY_COMPARE(text(u"configSave"_s), u"Save"_s); },
             [this] { return QVariantMap{{u"podcasts"_s, checked(u"configFlag_podcasts"_s)},
                                         {u"save"_s, text(u"configSave"_s)},
                                         {u"body"_s, QVariant::fromValue<QObject *>(shown(u"clientConfigBody"_s))}}; },
             [this] { return shown(u"configFlag_podcasts"_s) && !checked(u"configFlag_podcasts"_s); },
             [this] { return adminSettled() && checked(u"configFlag_podcasts"_s) && text(u"configSave"_s) == u"Saved"_s; },
             "dora"},
            {"the candidate queue, a search typed", [this] {
                 pushRoute(u"/admin/candidates"_s);
                 QTRY_COMPARE(top()->objectName(), u"candidateQueueScreen"_s);
                 QTRY_VERIFY(shown(u"candidateList"_s));
             },
             [this] { scroll(u"candidateList"_s, 200); typeInto(u"candidateSearch"_s, u"zq"_s); },
             [this] { return QVariantMap{{u"search"_s, shown(u"candidateSearch"_s)->property("text")},
                                         {u"body"_s, QVariant::fromValue<QObject *>(shown(u"candidateQueueBody"_s))},
                                         {u"list"_s, listLook(u"candidateList"_s)}}; },
             [this] { return shown(u"candidateSearch"_s) && text(u"candidateSearch"_s) == u"zq"_s; },
             [this] { return adminSettled() && shown(u"candidateList"_s) && text(u"candidateSearch"_s).isEmpty(); },
             "dora"},
            {"recordings, an upload waiting", [this] {
                 showTab(u"recordings"_s);
                 server.script("PUT", "/api/recordings/*", StandinResponse::json("{}", 415));
                 PickedFile file;
                 file.name = u"alice-take.m4a"_s;
                 file.bytes = QByteArray("not audio at all");
                 container->uploads().enqueue(*UploadsNotifier::openable(file), RecordingSource::Mic);
                 QTRY_VERIFY(anyText(u"Not a supported audio file"_s));
             },
             [] {},
             [this] { return QVariantMap{{u"jobs"_s, container->uploads().jobsVariant()},
                                         {u"list"_s, listLook(u"recordingsList"_s)}}; },
             [this] { return anyText(u"alice-take.m4a"_s); },
             [this] { return anyText(u"Bob take"_s); }},
        };
    }

    // What the walk looks at, screen by screen, as the signed-in user sees it.
    struct Seen
    {
        bool alarm = false;
        bool recording = false;
        bool ownStation = false;
        bool remoteControlAllowed = false;
        bool playing = false; // the own station in the player bar
    };
    // A text drawn inside the item of that name.
    bool showsIn(const QString &name, const QString &part) const
    {
        QStringList texts;
        collectTexts(shown(name), texts);
        return std::any_of(texts.begin(), texts.end(), [&](const QString &t) { return t.contains(part); });
    }
    bool playerBarShows(const QString &part) const { return showsIn(u"playerBar"_s, part); }
    void look(bool expectAlice, Seen &seen)
    {
        QMetaObject::invokeMethod(navigator(), "popToRoot");
        QTRY_VERIFY(settled());
        seen.playing = playerBarShows(u"Alice Walk FM"_s);
        showTab(u"myStations"_s);
        QTRY_VERIFY(!container->myStations().isLoading());
        if (expectAlice)
            QTRY_VERIFY(showsIn(u"myStationsList"_s, u"Alice Walk FM"_s));
        seen.ownStation = showsIn(u"myStationsList"_s, u"Alice Walk FM"_s);
        showTab(u"recordings"_s);
        QTRY_VERIFY(!container->recordingsLibrary().isLoading());
        if (expectAlice)
            QTRY_VERIFY(showsIn(u"recordingsList"_s, u"Alice walk take"_s));
        seen.recording = showsIn(u"recordingsList"_s, u"Alice walk take"_s);
        pushRoute(u"/alarms"_s);
        QTRY_COMPARE(top()->objectName(), u"alarmsScreen"_s);
        if (expectAlice)
            QTRY_VERIFY(showsIn(u"alarmsList"_s, u"Alice Wake FM"_s));
        seen.alarm = showsIn(u"alarmsList"_s, u"Alice Wake FM"_s);
        QMetaObject::invokeMethod(navigator(), "popToRoot");
        QTRY_VERIFY(settled());
        pushRoute(u"/settings"_s);
        QTRY_COMPARE(top()->objectName(), u"settingsScreen"_s);
        QTRY_VERIFY(shown(u"remoteControlSwitch"_s));
        if (expectAlice)
            QTRY_VERIFY(checked(u"remoteControlSwitch"_s));
        seen.remoteControlAllowed = checked(u"remoteControlSwitch"_s);
        QMetaObject::invokeMethod(navigator(), "popToRoot");
        QTRY_VERIFY(settled());
    }
    static QString describe(const Seen &s)
    {
        return u"alarm %1, recording %2, own station %3, remote control %4, playing %5"_s.arg(s.alarm)
            .arg(s.recording)
            .arg(s.ownStation)
            .arg(s.remoteControlAllowed)
            .arg(s.playing);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (providerBaseUrl().isEmpty())
            QSKIP("the OpenID Connect provider fixture is not running");
        registerQmlTypes();
        QVERIFY(server.start());
        installConfigRoutes(server, kConfig);
        installAccountRoutes(server);
        installCatalogueRoutes(server, {});
        const StandinMedia media = installMediaRoutes(server);
        installPodcastRoutes(server, media);
        recordings = installRecordingRoutes(server, {media, false});
        schedules = installScheduleRoutes(server);
        alarmSet = installAlarmRoutes(server);
        installInboxRoutes(server);
        installRelayRoutes(server);
        AdminOptions admin;
        admin.signInBaseUrl = providerBaseUrl();
        admin.administratorLogins = {u"alice"_s, u"dora"_s};
        installAdminRoutes(server, admin);
        recordings->add(u"bob"_s, recordingOf(u"bob-1"_s, u"Bob take 1"_s));
        schedules->add(u"alice"_s, scheduleOf(u"sch-alice"_s, u"Alice Radio"_s));
        schedules->add(u"bob"_s, scheduleOf(u"sch-bob"_s, u"Bob Radio"_s));
        const auto farRow = [](const QString &station) {
            return QJsonObject{{u"deviceId"_s, u"phone"_s}, {u"deviceName"_s, u"Phone"_s}, {u"localId"_s, 5000},
                               {u"hour"_s, 7}, {u"minute"_s, 0}, {u"days"_s, QJsonArray{}},
                               {u"station"_s, QJsonObject{{u"name"_s, station}}}, {u"enabled"_s, true},
                               {u"updatedAt"_s, u"2026-12-01T06:00:00.000Z"_s}};
        };
        alarmSet->add(u"alice"_s, farRow(u"Alice Far FM"_s));
        alarmSet->add(u"bob"_s, farRow(u"Bob Far FM"_s));
        defineScreens();
    }
    void cleanup()
    {
        server.clearScripts();
        engine.reset();
        flushSceneGraph();
        window = nullptr;
        container.reset();
    }

    // Waits until what the screen asked for as it opened has been asked (no request for 400 ms), so a
    // slow machine's late request is not taken for one the refresh caused.
    void settleRequests()
    {
        QElapsedTimer quiet;
        quiet.start();
        qsizetype seen = server.requests().size();
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (const qsizetype now = server.requests().size(); now != seen) {
                    seen = now;
                    quiet.restart();
                }
                return quiet.elapsed() >= 400;
            }(),
            15000);
    }

    void aRefreshLeavesTheScreenAsItWas_data()
    {
        QTest::addColumn<int>("screen");
        for (int i = 0; i < screens.size(); ++i)
            QTest::newRow(screens[i].name) << i;
    }
    void aRefreshLeavesTheScreenAsItWas()
    {
        QFETCH(int, screen);
        const Screen &s = screens[screen];
        start();
        signInAs(u"alice"_s);
        giveAliceHerData();
        s.open();
        s.work();
        settleRequests();
        QQuickItem *before = top();
        const QVariantMap look = s.look();
        const QString token = *account().state().accessToken;
        QSignalSpy accounts(&account(), &QuillonNotifier::accountChanged);
        server.clearRequests();

        QVERIFY(await(container->quillon().refreshAccessToken()));
        QVERIFY(*account().state().accessToken != token);
        QTest::qWait(500);
        QCOMPARE(accounts.size(), 0);
        QCOMPARE(top(), before);
        QCOMPARE(s.look(), look);
        QVERIFY(s.showsFirst());
        QStringList asked;
        for (const RecordedRequest &r : server.requests())
            asked.append(QString::fromLatin1(r.method + ' ' + r.path));
        QVERIFY2(asked.isEmpty(), qPrintable(asked.join(u", "_s)));
    }

    // Signing in after nobody was signed in takes nothing away: a station typed before it stays.
    void aSignInAfterNobodyKeepsTheEditorOpen()
    {
        start();
        push(u"StationEditScreen"_s, {});
        QTRY_COMPARE(top()->objectName(), u"stationEditScreen"_s);
        QQuickItem *editor = top();
        typeInto(u"field_name"_s, u"Kitchen FM"_s);
        signInAs(u"carol"_s);
        QTest::qWait(200);
        QCOMPARE(top(), editor);
        QCOMPARE(text(u"field_name"_s), u"Kitchen FM"_s);
        // ... and signing out, the account it now belongs to going, closes it.
        await(container->quillon().logoutOidc());
        QTRY_VERIFY(top() != editor);
    }

    void anotherAccountShowsNothingOfTheFirst_data() { aRefreshLeavesTheScreenAsItWas_data(); }
    void anotherAccountShowsNothingOfTheFirst()
    {
        QFETCH(int, screen);
        const Screen &s = screens[screen];
        start();
        signInAs(u"alice"_s);
        giveAliceHerData();
        s.open();
        s.work();
        QVERIFY(s.showsFirst());

        // From the sign-out on, every frame the window draws is looked at.
        int frames = 0;
        QStringList leaks;
        auto watch = connect(window, &QQuickWindow::afterAnimating, this, [&] {
            ++frames;
            if (s.showsFirst())
                leaks.append(u"frame %1, signed in as %2"_s.arg(frames).arg(account().account().value_or(u"nobody"_s)));
        });
        await(container->quillon().logoutOidc());
        QVERIFY(!s.showsFirst()); // before the next frame, too
        QTest::qWait(200);
        signInAs(QString::fromLatin1(s.second));
        QVERIFY(!s.showsFirst());
        QTRY_VERIFY_WITH_TIMEOUT(s.showsSecond(), 10000);
        QTest::qWait(300);
        disconnect(watch);
        QVERIFY2(frames > 0, "no frame was drawn");
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join(u"; "_s)));
        // On a real X server, what the second account sees, for people to look at.
        if (const QString shots = screenshotDir(); !shots.isEmpty()) {
            QString name = QString::fromLatin1(s.name).toLower();
            name.replace(QRegularExpression(u"[^a-z]+"_s), u"-"_s);
            QVERIFY(saveScreenshot(window, shots, u"account-change-%1.png"_s.arg(name)));
        }
    }

    // Last: what it leaves at the stand-in would change the tables above.
    // The walk of a user who shares the computer: Alice makes an alarm, a recording, an own station,
    // allows remote control and plays her station; she signs out and Bob signs in; then Alice again.
    // Bob sees nothing of hers on any screen, and she finds all of it again (her station no longer
    // playing: it left the player with her).
    void theAccountWalk()
    {
        if (!icecast.isRunning()) {
            QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
            QVERIFY2(icecast.startMp3Mount(u"/walk"_s), qPrintable(icecast.lastError()));
        }
        server.script("GET", "/api/config",
                      StandinResponse::json("{\"schemaVersion\":1,\"ttlSeconds\":900,"
                                            "\"flags\":{\"remoteControl\":true,\"recordings\":true},"
                                            "\"nav\":{\"homeTabs\":[\"myStations\",\"browse\",\"recordings\"]}}"),
                      -1);
        server.script("POST", "/api/radio/hls/start", StandinResponse::text("no relay", 503), -1);
        start();
        signInAs(u"alice"_s);

        // Alice's things, made as she would make them.
        Alarm alarm;
        alarm.id = container->alarms().allocateId();
        alarm.hour = 6;
        alarm.minute = 45;
        alarm.station.stationUuid = u"alice-wake"_s;
        alarm.station.name = u"Alice Wake FM"_s;
        await(container->alarms().save(alarm));
        QJsonObject take = recordingOf(u"alice-walk"_s, u"Alice walk take"_s);
        take.insert(u"startedAt"_s, u"2026-12-10T08:00:00.000Z"_s); // the newest: the first row
        recordings->add(u"alice"_s, take);
        await(container->recordingsLibrary().load());
        RadioStation own;
        own.stationUuid = u"alice-walk-fm"_s;
        own.name = u"Alice Walk FM"_s;
        own.url = icecast.mountUrl(u"/walk"_s).toString();
        await(container->myStations().add(own));
        pushRoute(u"/settings"_s);
        QTRY_COMPARE(top()->objectName(), u"settingsScreen"_s);
        QTRY_VERIFY(shown(u"remoteControlSwitch"_s));
        QVERIFY(!checked(u"remoteControlSwitch"_s));
        tap(u"remoteControlSwitch"_s);
        QTRY_VERIFY(checked(u"remoteControlSwitch"_s));
        QMetaObject::invokeMethod(navigator(), "popToRoot");
        QTRY_VERIFY(settled());
        const std::optional<RadioStation> hers = container->myStations().find(own.stationUuid);
        QVERIFY(hers);
        container->audioPlayer().playStation(*hers);
        QTRY_COMPARE_WITH_TIMEOUT(container->audioPlayer().state().status, PlayStatus::playing, 15000);
        QTRY_VERIFY(playerBarShows(u"Alice Walk FM"_s));

        Seen before;
        look(true, before);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(before.alarm && before.recording && before.ownStation && before.remoteControlAllowed && before.playing,
                 qPrintable(describe(before)));

        await(container->quillon().logoutOidc());
        QVERIFY(!playerBarShows(u"Alice Walk FM"_s));
        signInAs(u"bob"_s);
        Seen bob;
        look(false, bob);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!bob.alarm && !bob.recording && !bob.ownStation && !bob.remoteControlAllowed && !bob.playing,
                 qPrintable(describe(bob)));
        if (const QString shots = screenshotDir(); !shots.isEmpty())
            QVERIFY(saveScreenshot(window, shots, u"account-walk-bob.png"_s));

        await(container->quillon().logoutOidc());
        signInAs(u"alice"_s);
        Seen again;
        look(true, again);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(again.alarm && again.recording && again.ownStation && again.remoteControlAllowed && !again.playing,
                 qPrintable(describe(again)));
        // Nothing of Alice's went to Bob's server copies.
        for (const QJsonObject &row : alarmSet->rows(u"bob"_s))
            QVERIFY(row.value(u"station").toObject().value(u"name").toString() != u"Alice Wake FM"_s);
    }
};

QTEST_MAIN(TestAccountChangesUi)
#include "tst_account_changes_ui.moc"
