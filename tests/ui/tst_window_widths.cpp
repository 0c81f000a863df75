// The real Main.qml at the widest and the narrowest window people use, over the stand-in and a station
// of a real Icecast playing: at 1920 px every screen holds what it shows to one readable column in the
// middle (the app bars may span), and at 480 px the player bar's title keeps its room and the duplicate
// queue's filter chips and stream addresses can all be reached.
#include "app/Container.h"
#include "app/QmlTypes.h"
#include "quillon/providers/Quillon.h"
#include "providers/admin/DupQueueModel.h"
#include "providers/playback/AudioNotifier.h"
#include "theme/AppTheme.h"

#include "AppWindow.h"
#include "IcecastFixture.h"
#include "KeyboardWalk.h"
#include "QuickItems.h"
#include "Screenshots.h"
#include "SceneGraphFlush.h"
#include "StandinRoutes.h"
#include "StandinServer.h"

#include <QQmlApplicationEngine>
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

// What a user reads or works: texts, images and icons, buttons and sliders.
bool seenByUser(QQuickItem *item)
{
    if (item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
        return !item->property("text").toString().isEmpty();
    return item->inherits("QQuickImage") || item->inherits("QQuickAbstractButton") || item->inherits("QQuickSlider");
}

// Every such item of `at` drawn in the window (within its clipping ancestors) that reaches out of
// [left, right], named with where it lies.
void collectOutside(QQuickItem *at, QRectF clip, qreal left, qreal right, const QSet<QQuickItem *> &skip, QStringList &out)
{
    if (!at->isVisible() || at->opacity() <= 0 || skip.contains(at))
        return;
    const QRectF rect = at->mapRectToScene(QRectF(0, 0, at->width(), at->height()));
    if (at->clip())
        clip = clip.intersected(rect);
    if (clip.isEmpty())
        return;
    const QRectF drawn = rect.intersected(clip);
    if (!drawn.isEmpty() && seenByUser(at) && (drawn.left() < left - 1 || drawn.right() > right + 1)) {
        out << QStringLiteral("%1 %2 at %3..%4")
                   .arg(QString::fromLatin1(at->metaObject()->className()), at->objectName())
                   .arg(drawn.left())
                   .arg(drawn.right());
        return;
    }
    for (QQuickItem *child : at->childItems())
        collectOutside(child, clip, left, right, skip, out);
}
} // namespace

class TestWindowWidths : public QObject, AppWindowItems
{
    Q_OBJECT

    IcecastFixture icecast;
    StandinServer server;
    QTemporaryDir dir;
    std::unique_ptr<Container> container;
    std::unique_ptr<QQmlApplicationEngine> engine;

    void start(QSize size, const QString &stationName = QStringLiteral("Loop FM"))
    {
        container = appWindowContainer(server.baseUrl(), dir);
        engine = std::make_unique<QQmlApplicationEngine>();
        window = openAppWindow(*engine, *container);
        QVERIFY(window);
        window->resize(size);
        signInAs(container->quillon().store(), kAdmin);
        container->quillon().setSessionExpired(false);
        QTRY_VERIFY(container->adminAccess().isAdmin());
        container->audioPlayer().playStation(loopStation(stationName));
        QTRY_COMPARE_WITH_TIMEOUT(container->audioPlayer().state().status, PlayStatus::playing, 15000);
        QTRY_VERIFY(shown(QStringLiteral("playerBarTitle")));
    }
    RadioStation loopStation(const QString &name = QStringLiteral("Loop FM"))
    {
        RadioStation station;
        station.stationUuid = QStringLiteral("loop-1");
        station.name = name;
        station.country = QStringLiteral("Austria");
        station.tags = QStringLiteral("jazz,news");
        station.url = icecast.mountUrl(QStringLiteral("/live")).toString();
        return station;
    }
    void pushRoute(const QString &route)
    {
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "pushRoute", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, route)));
    }
    void push(const QString &screen, const QVariantMap &properties)
    {
        QVariant result;
        QVERIFY(QMetaObject::invokeMethod(navigator(), "push", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, screen),
                                          Q_ARG(QVariant, properties)));
    }
    DupQueueModel *dupModel()
    {
        QQuickItem *body = item(QStringLiteral("dupQueueBody"));
        return body ? body->property("model").value<DupQueueModel *>() : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY2(icecast.start(), qPrintable(icecast.lastError()));
        QVERIFY2(icecast.startMp3Mount(QStringLiteral("/live")), qPrintable(icecast.lastError()));
        QVERIFY(server.start());
        installDemoRoutes(server, {});
        installConfigRoutes(server, kConfig);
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

    // Each screen as a route or a push opens it, with the player bar shown under it.
    void wideWindowHoldsContentToAReadableColumn_data()
    {
        QTest::addColumn<QString>("route");  // a named route, else
        QTest::addColumn<QString>("screen"); // a screen pushed with no arguments
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QVariantMap>("properties"); // for the push
        QTest::newRow("home") << QString() << QString() << "homeScreen" << QVariantMap();
        QTest::newRow("about") << "/about" << QString() << "aboutScreen" << QVariantMap();
        QTest::newRow("settings") << "/settings" << QString() << "settingsScreen" << QVariantMap();
        QTest::newRow("alarms") << "/alarms" << QString() << "alarmsScreen" << QVariantMap();
        QTest::newRow("recordings") << "/recordings" << QString() << "recordingsScreen" << QVariantMap();
        QTest::newRow("podcasts") << "/podcasts" << QString() << "podcastsScreen" << QVariantMap();
        QTest::newRow("place") << "/browse/de" << QString() << "placeScreen" << QVariantMap();
        QTest::newRow("feedback") << QString() << "FeedbackScreen" << "feedbackScreen" << QVariantMap();
        QTest::newRow("new station") << QString() << "StationEditScreen" << "stationEditScreen" << QVariantMap();
        QTest::newRow("scheduled recordings") << QString() << "ScheduledRecordingsScreen" << "scheduledRecordingsScreen"
                                              << QVariantMap();
        QTest::newRow("schedule a recording") << QString() << "ScheduleRecordingScreen" << "scheduleRecordingScreen"
                                              << QVariantMap();
        QTest::newRow("new alarm") << QString() << "AlarmEditScreen" << "alarmEditScreen" << QVariantMap();
        QTest::newRow("stations of a tag") << QString() << "StationCollectionScreen" << "stationCollectionScreen"
                                           << QVariantMap{{u"title"_qs, u"jazz"_qs}, {u"sourceKind"_qs, u"tag"_qs},
                                                          {u"sourceKey"_qs, u"jazz"_qs}};
        QTest::newRow("station detail") << QString() << "StationDetailScreen" << "stationDetailScreen"
                                        << QVariantMap{{u"station"_qs, QVariant::fromValue(loopStation())}};
        QTest::newRow("now playing") << QString() << "NowPlayingScreen" << "nowPlayingScreen" << QVariantMap();
        QTest::newRow("admin dashboard") << "/admin" << QString() << "adminOverview" << QVariantMap();
        QTest::newRow("admin duplicates") << "/admin/dups" << QString() << "dupQueueScreen" << QVariantMap();
        QTest::newRow("admin candidates") << "/admin/candidates" << QString() << "candidateQueueBody" << QVariantMap();
        QTest::newRow("admin editorial lists") << "/admin/stations" << QString() << "editorialListsScreen" << QVariantMap();
        QTest::newRow("admin client config") << "/admin/config" << QString() << "clientConfigScreen" << QVariantMap();
    }
    void wideWindowHoldsContentToAReadableColumn()
    {
        QFETCH(QString, route);
        QFETCH(QString, screen);
        QFETCH(QString, shownName);
        QFETCH(QVariantMap, properties);
        start(QSize(1920, 1080));
        if (!route.isEmpty())
            pushRoute(route);
        else if (!screen.isEmpty())
            push(screen, properties);
        QTRY_VERIFY(shown(shownName));
        QTRY_VERIFY(settled());
        QTest::qWait(400); // the lists fill from the stand-in

        auto *page = top();
        QVERIFY(page);
        QSet<QQuickItem *> skip;
        // App bars and backgrounds may span the window.
        for (const char *part : {"header", "background"})
            if (auto *bar = page->property(part).value<QQuickItem *>())
                skip.insert(bar);
        const qreal column = AppTheme::readableWidth;
        const qreal left = (window->width() - column) / 2;
        QStringList outside;
        collectOutside(page, QRectF(0, 0, window->width(), window->height()), left, left + column, skip, outside);
        QVERIFY2(outside.isEmpty(), qPrintable(outside.mid(0, 8).join(QStringLiteral("\n"))));
        // The player bar's own controls too, wherever the screen puts the bar.
        QQuickItem *bar = shown(QStringLiteral("playerBarContent"));
        if (!bar)
            return; // a screen without one
        const QRectF controls = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        QVERIFY2(controls.left() >= left - 1 && controls.right() <= left + column + 1,
                 qPrintable(QStringLiteral("player bar %1..%2").arg(controls.left()).arg(controls.right())));
    }

    // At 480 px the player bar's title is shown whole; the volume gives way to a mute button there.
    void narrowPlayerBarGivesTheTitleItsRoom()
    {
        start(QSize(480, 800), QString::fromUtf8("Klänge Radio Wien"));
        QQuickItem *title = shown(QStringLiteral("playerBarTitle"));
        QVERIFY(title);
        QTRY_VERIFY2(!title->property("truncated").toBool(),
                     qPrintable(QStringLiteral("%1 of %2 px").arg(title->width()).arg(title->implicitWidth())));
        QQuickItem *mute = shown(QStringLiteral("playerBarMute"));
        QVERIFY(mute);
        QMetaObject::invokeMethod(mute, "clicked");
        QTRY_COMPARE(container->audioPlayer().state().volume, 0.0);
        QMetaObject::invokeMethod(mute, "clicked");
        QTRY_VERIFY(container->audioPlayer().state().volume > 0);
        // A wide window has room for the slider again.
        window->resize(1100, 800);
        QTRY_VERIFY(shown(QStringLiteral("playerBarVolume")));
        QVERIFY(!shown(QStringLiteral("playerBarMute")));
    }

    // At 480 px every class chip of the duplicate queue is reached by Tab and then shown whole, and
    // each member's stream address can be read to its end.
    void narrowDupQueueReachesEveryChipAndAddress()
    {
        start(QSize(480, 900));
        pushRoute(QStringLiteral("/admin/dups"));
        QTRY_VERIFY(dupModel() && !dupModel()->items().isEmpty());
        QTRY_VERIFY(settled());
        const QVariantList chips = dupModel()->property("chips").toList();
        QVERIFY(chips.size() > 1);
        for (const QVariant &chip : chips) {
            const QString name = QStringLiteral("dupClassChip_") + chip.toMap().value(QStringLiteral("value")).toString();
            QVERIFY2(tabUntil(window, name), qPrintable(name));
            QCOMPARE(focusMarkProblem(window), QString());
            QQuickItem *found = shown(name);
            QQuickItem *row = found->parentItem();
            while (row && !row->inherits("QQuickFlickable"))
                row = row->parentItem();
            QVERIFY(row);
            const QRectF view = row->mapRectToScene(QRectF(0, 0, row->width(), row->height()));
            QTRY_VERIFY2(view.contains(found->mapRectToScene(QRectF(0, 0, found->width(), found->height()))),
                         qPrintable(name + QStringLiteral(" is not shown whole")));
        }
        const QList<QQuickItem *> addresses = findItems(window->contentItem(), QStringLiteral("dupMemberUrl"));
        QVERIFY(!addresses.isEmpty());
        int checked = 0;
        for (QQuickItem *address : addresses) {
            if (!address->isVisible())
                continue;
            const QString url = address->property("text").toString();
            QVERIFY(!url.isEmpty());
            QVERIFY2(address->property("contentWidth").toReal() <= address->width() + 0.5,
                     qPrintable(url + QStringLiteral(" is cut")));
            ++checked;
        }
        QVERIFY(checked > 0);
    }

    // Every screen of the table above at 480 and 1920 px in both themes, for people to look at.
    void screenshots()
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        start(QSize(1100, 800), QString::fromUtf8("Klänge Radio Wien"));
        const auto themed = [&](bool dark) {
            container->quillon().store().setThemeMode(dark ? ThemeMode::Dark : ThemeMode::Light);
            QTRY_VERIFY(!container->appTheme().isAnimating());
        };
        const QList<std::pair<QString, QString>> screens = {
            {u"home"_qs, {}}, {u"about"_qs, u"/about"_qs}, {u"settings"_qs, u"/settings"_qs},
            {u"alarms"_qs, u"/alarms"_qs}, {u"recordings"_qs, u"/recordings"_qs}, {u"podcasts"_qs, u"/podcasts"_qs},
            {u"place"_qs, u"/browse/de"_qs}, {u"feedback"_qs, u"FeedbackScreen"_qs},
            {u"station-edit"_qs, u"StationEditScreen"_qs}, {u"scheduled"_qs, u"ScheduledRecordingsScreen"_qs},
            {u"schedule-edit"_qs, u"ScheduleRecordingScreen"_qs}, {u"alarm-edit"_qs, u"AlarmEditScreen"_qs},
            {u"now-playing"_qs, u"NowPlayingScreen"_qs}, {u"admin-dashboard"_qs, u"/admin"_qs},
            {u"admin-dups"_qs, u"/admin/dups"_qs}, {u"admin-candidates"_qs, u"/admin/candidates"_qs},
            {u"admin-editorial"_qs, u"/admin/stations"_qs}, {u"admin-config"_qs, u"/admin/config"_qs},
        };
        for (const auto &[name, way] : screens) {
            if (way.startsWith(u'/'))
                pushRoute(way);
            else if (!way.isEmpty())
                push(way, {});
            QTRY_VERIFY(settled());
            QTest::qWait(400);
            QVERIFY(saveAtWidthsAndThemes(window, dir, u"widths-"_qs + name, themed));
            if (!way.isEmpty())
                QVERIFY(QMetaObject::invokeMethod(navigator(), "popToRoot"));
            QTRY_VERIFY(settled());
        }
    }
};

QTEST_MAIN(TestWindowWidths)
#include "tst_window_widths.moc"
