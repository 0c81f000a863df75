// The small playback widgets, loaded from the real QML offscreen over a real playback holder: the
// handoff banner, the speed menu and the sleep-timer button, sheet and chip.
#include "app/QmlTypes.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/playback/HandoffNotifier.h"
#include "services/PodcastApi.h"

#include "QmlScene.h"
#include "StandinServer.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

class TestPlaybackWidgets : public QObject
{
    Q_OBJECT

    std::unique_ptr<QmlScene> scene;
    std::shared_ptr<ManualClock> clock;
    std::unique_ptr<AudioNotifier> audio;

    QQuickItem *load(const QByteArray &qml, const QVariantMap &properties) { return scene->load(qml, properties); }
    QQuickItem *rootItem() const { return scene->root(); }
    void click(const QString &name) { QVERIFY2(scene->click(name), qPrintable(name)); }
    QString text(const QString &name) { return scene->text(name); }
    // The file of the icon a control draws beside its text.
    static QString iconFile(QObject *control)
    {
        return QQmlProperty::read(control, QStringLiteral("icon.source")).toUrl().fileName();
    }
    // Whether a menu entry's check mark is drawn (it keeps its place, clear, on the others).
    static bool checkShown(QQuickItem *entry)
    {
        QQuickItem *check = findItem(entry, QStringLiteral("speedCheck"));
        return check && check->opacity() > 0;
    }
    QQuickItem *item(const QString &name) { return scene->item(name); }
    static QList<QQuickItem *> menuEntries(QObject *menu)
    {
        QList<QQuickItem *> out;
        const int count = menu->property("count").toInt();
        for (int i = 0; i < count; ++i) {
            QQuickItem *item = nullptr;
            QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem *, item), Q_ARG(int, i));
            if (item)
                out << item;
        }
        return out;
    }
    static QQuickItem *entryNamed(QObject *menu, const QString &name)
    {
        for (QQuickItem *item : menuEntries(menu))
            if (item->objectName() == name)
                return item;
        return nullptr;
    }

private Q_SLOTS:
    void initTestCase() { registerQmlTypes(); }
    void init()
    {
        scene = std::make_unique<QmlScene>();
        clock = std::make_shared<ManualClock>();
        AudioNotifierDependencies deps;
        deps.clock = clock;
        deps.engine.audioOutput = QStringLiteral("null");
        audio = std::make_unique<AudioNotifier>(std::move(deps));
    }
    void cleanup()
    {
        scene.reset();
        audio.reset();
        QTest::qWait(50); // starts woken by the player's release end now, not after the test
    }

    void speedMenu()
    {
        QVERIFY(load("import QtQuick\nimport Wavorly\nSpeedControl { }\n",
                     {{QStringLiteral("audio"), QVariant::fromValue(audio.get())},
                      {QStringLiteral("speakerActive"), false}}));
        QCOMPARE(text(QStringLiteral("speedButton")), QStringLiteral("1\u00D7"));
        click(QStringLiteral("speedButton"));
        QObject *menu = rootItem()->findChild<QObject *>(QStringLiteral("speedMenu"));
        QVERIFY(menu);
        QCOMPARE(menuEntries(menu).size(), 7);
        QQuickItem *entry = entryNamed(menu, QStringLiteral("speed_1.25"));
        QVERIFY(entry);
        QVERIFY(checkShown(entryNamed(menu, QStringLiteral("speed_1"))));
        QVERIFY(!checkShown(entry));
        QVERIFY(QMetaObject::invokeMethod(entry, "triggered"));
        QTRY_COMPARE(audio->state().speed, 1.25);
        QCOMPARE(text(QStringLiteral("speedButton")), QStringLiteral("1.25\u00D7"));

        // A stored speed outside the menu shows as it is, with no entry checked.
        QTest::qWait(0);
        audio->changeSpeed(2.5);
        QTRY_COMPARE(text(QStringLiteral("speedButton")), QStringLiteral("2.5\u00D7"));
        for (QQuickItem *item : menuEntries(menu))
            QVERIFY(!checkShown(item));
        rootItem()->setProperty("speakerActive", true);
        QVERIFY(!rootItem()->isVisible());
        QCOMPARE(rootItem()->implicitWidth(), 0.0);
    }

    void sleepButtonSheetAndChip()
    {
        QVERIFY(load("import QtQuick\nimport Wavorly\nimport Wavorly.Core\nItem { width: 480; height: 640\n"
                     "  required property AudioNotifier audio\n"
                     "  SleepTimerButton { audio: parent.audio }\n"
                     "  SleepTimerChip { y: 100; audio: parent.audio; onAccent: \"white\" }\n}\n",
                     {{QStringLiteral("audio"), QVariant::fromValue(audio.get())}}));
        QQuickItem *chip = item(QStringLiteral("sleepTimerChip"));
        QVERIFY(chip);
        QTRY_COMPARE(text(QStringLiteral("sleepTimerButton")), QString());
        QCOMPARE(iconFile(item(QStringLiteral("sleepTimerButton"))), QStringLiteral("bedtime_outlined.svg"));
        QVERIFY(!chip->isVisible());

        click(QStringLiteral("sleepTimerButton"));
        QObject *sheet = rootItem()->findChild<QObject *>(QStringLiteral("sleepTimerSheet"));
        QVERIFY(sheet);
        QTRY_VERIFY(sheet->property("opened").toBool());
        QCOMPARE(text(QStringLiteral("sleepTitle")), QStringLiteral("Sleep timer"));
        QVERIFY(!item(QStringLiteral("sleepExtend"))->isVisible());
        click(QStringLiteral("sleep_15"));
        QVERIFY(audio->state().sleepTimerEndsAt);
        QTRY_VERIFY(!sheet->property("opened").toBool());
        QCOMPARE(text(QStringLiteral("sleepTimerButton")), QStringLiteral("15m"));
        QCOMPARE(iconFile(item(QStringLiteral("sleepTimerButton"))), QStringLiteral("bedtime.svg"));
        QVERIFY(chip->isVisible());
        QCOMPARE(text(QStringLiteral("sleepTimerChipText")), QStringLiteral("15m"));

        click(QStringLiteral("sleepTimerButton"));
        QTRY_VERIFY(sheet->property("opened").toBool());
        QVERIFY(item(QStringLiteral("sleepExtend"))->isVisible());
        // One plus sign: the row's icon stands beside its text "+15 minutes".
        QCOMPARE(text(QStringLiteral("sleepExtend")), QStringLiteral("+15 minutes"));
        QCOMPARE(text(QStringLiteral("sleepTitle")), QStringLiteral("Sleep in 15m"));
        QCOMPARE(text(QStringLiteral("sleep_30")), QStringLiteral("30 minutes"));
        click(QStringLiteral("sleepCancel"));
        QVERIFY(!audio->state().sleepTimerEndsAt);
        QTRY_VERIFY(!chip->isVisible());
    }

    void handoffBanner()
    {
        StandinServer server;
        QVERIFY(server.start());
        server.route("GET", "/api/podcasts/now-playing", [](const RecordedRequest &) {
            return StandinResponse::json(
                QStringLiteral("{\"item\":{\"type\":\"radio\",\"station\":{\"name\":\"<b>Jazz</b> FM\",\"stationuuid\":\"j\","
                               "\"url\":\"http://127.0.0.1:9/jazz\"}},\"position_seconds\":0,\"device_id\":\"phone\","
                               "\"device_name\":\"Phone\",\"updated_at\":\"%1\"}")
                    .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs))
                    .toUtf8());
        });
        AsyncValue<DeviceIdentity> identity([]() -> QCoro::Task<DeviceIdentity> {
            co_return DeviceIdentity{QStringLiteral("me"), QStringLiteral("Linux")};
        });
        HandoffNotifier::Dependencies deps;
        deps.accessToken = [] { return std::optional<QString>(QStringLiteral("t")); };
        deps.podcastApi = [&] {
            return std::make_shared<PodcastApi>(server.baseUrl(), std::make_shared<PlatformHttpClient>());
        };
        deps.deviceIdentity = &identity;
        deps.audio = audio.get();
        deps.clock = Clock::system();
        HandoffNotifier handoff(deps);
        QVERIFY(load("import QtQuick\nimport Wavorly\nHandoffBanner { width: 480 }\n",
                     {{QStringLiteral("handoff"), QVariant::fromValue(&handoff)}}));
        QVERIFY(!rootItem()->isVisible());
        handoff.onAccountChanged();
        QTRY_VERIFY(rootItem()->isVisible());
        QCOMPARE(text(QStringLiteral("handoffText")), QStringLiteral("Continue “<b>Jazz</b> FM” — last played on Phone"));
        QCOMPARE(item(QStringLiteral("handoffText"))->property("textFormat").toInt(), int(Qt::PlainText));
        click(QStringLiteral("handoffContinue"));
        QTRY_VERIFY(audio->state().station);
        QCOMPARE(audio->state().station->name, QStringLiteral("<b>Jazz</b> FM"));
        QVERIFY(!rootItem()->isVisible());
    }
};

QTEST_MAIN(TestPlaybackWidgets)
#include "tst_playback_widgets.moc"
