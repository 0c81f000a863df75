// The consent dialog of the command inbox, loaded from the real QML offscreen over a real service that
// long-polls the stand-in: what it says, and where each way of answering it leads.
#include "app/QmlTypes.h"
#include "core/Clock.h"
#include "core/Preferences.h"
#include "providers/inbox/CommandInboxService.h"
#include "providers/inbox/InboxCommandRunner.h"

#include "QmlScene.h"
#include "Screenshots.h"
#include "StandinInbox.h"
#include "StandinServer.h"

#include <QJsonDocument>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QtTest>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {
const QString kDevice = QStringLiteral("8d7c4f0a-1b2c-4d3e-9f40-5a6b7c8d9e0f");

const QByteArray kScene = R"(
import QtQuick
import Wavorly
Item {
    id: root
    width: 480
    height: 640
    required property var inbox
    property alias prompt: prompt
    RemoteControlPrompt { id: prompt; inbox: root.inbox }
}
)";
} // namespace

class TestRemoteControlPrompt : public QObject
{
    Q_OBJECT

    std::unique_ptr<StandinServer> server;
    std::optional<StandinInbox> inbox;
    QTemporaryDir dir;
    std::shared_ptr<Preferences> prefs;
    QStringList ran;
    std::unique_ptr<CommandInboxService> service;
    std::unique_ptr<QmlScene> scene;

    QObject *prompt() const { return scene->root()->property("prompt").value<QObject *>(); }
    QJsonValue ackField(const QString &id, const QString &key) const
    {
        const auto ack = inbox->ackFor(id);
        return ack ? ack->body.value(key) : QJsonValue();
    }
    // The shell's part: the prompt opens when the inbox raises one.
    void openOnPrompt()
    {
        QTRY_VERIFY(service->state().pendingPrompt);
        QVERIFY(QMetaObject::invokeMethod(prompt(), "open"));
        QTRY_VERIFY(prompt()->property("opened").toBool());
    }

private Q_SLOTS:
    void initTestCase() { registerQmlTypes(); }
    void init()
    {
        server = std::make_unique<StandinServer>();
        QVERIFY(server->start());
        inbox = installInboxRoutes(*server);
        prefs = std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini")));
        prefs->remove(PrefsConsentStore::key);
        ran.clear();
        const QString base = server->baseUrl();
        auto plain = std::make_shared<PlatformHttpClient>();
        CommandInboxService::Dependencies deps;
        deps.api = [base, plain] {
            auto api = std::make_shared<CommandInboxApi>(base, plain);
            api->setBearerToken(QStringLiteral("tok"));
            return api;
        };
        deps.runner = [this](InboxCommand command) -> QCoro::Task<void> {
            ran << command.id;
            co_return;
        };
        deps.deviceReport = [] {
            return makeDeviceReport(DeviceIdentity{kDevice, QStringLiteral("Linux")}, std::nullopt, PlayerState{});
        };
        deps.consentStore =
            std::make_shared<PrefsConsentStore>(prefs, [] { return std::optional<QString>(u"tok"_qs); });
        deps.clock = std::make_shared<ManualClock>();
        service = std::make_unique<CommandInboxService>(std::move(deps));
        scene = std::make_unique<QmlScene>();
        QVERIFY(scene->load(kScene, {{QStringLiteral("inbox"), QVariant::fromValue(service.get())}}));
        service->setLoggedIn(true);
    }
    void cleanup()
    {
        scene.reset();
        service.reset();
        server.reset();
        QTest::qWait(50);
    }

    void allowRunsTheRequest()
    {
        const QString id = inbox->queue(kDevice, QStringLiteral("play"),
                                        QJsonDocument::fromJson(R"({"item":{"type":"radio","station":{"name":"<b>Jazz</b> FM"}}})").object(),
                                        QStringLiteral("mcp"));
        openOnPrompt();
        QCOMPARE(prompt()->property("title").toString(), QStringLiteral("Allow remote control?"));
        QCOMPARE(scene->text(QStringLiteral("remoteControlPromptText")),
                 QStringLiteral("A request from your AI assistant wants to play <b>Jazz</b> FM on this device.\n\n"
                                "Allow lets your assistant play, stop and set the volume here. You can change this any "
                                "time in Settings."));
        QCOMPARE(scene->item(QStringLiteral("remoteControlPromptText"))->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(scene->text(QStringLiteral("remoteControlRefuse")), QStringLiteral("Don't allow"));
        QCOMPARE(scene->item(QStringLiteral("remoteControlRefuse"))->property("variant").toString(), QStringLiteral("text"));
        QCOMPARE(scene->text(QStringLiteral("remoteControlAllow")), QStringLiteral("Allow"));
        QCOMPARE(scene->item(QStringLiteral("remoteControlAllow"))->property("variant").toString(), QStringLiteral("filled"));

        QVERIFY(scene->click(QStringLiteral("remoteControlAllow")));
        QTRY_VERIFY(inbox->ackFor(id));
        QCOMPARE(ackField(id, QStringLiteral("ok")), QJsonValue(true));
        QCOMPARE(ran, QStringList{id});
        QCOMPARE(service->state().consent, RemoteControlConsent::allowed);
        QTRY_VERIFY(!prompt()->property("visible").toBool());
        // The text stays as it was while the dialog closes, though the prompt is gone.
        QVERIFY(!service->state().pendingPrompt);
        QVERIFY(prompt()->property("requestText").toString().contains(QStringLiteral("<b>Jazz</b> FM")));
    }

    void dontAllowRefusesIt()
    {
        const QString id = inbox->queue(kDevice, QStringLiteral("stop"), {}, QStringLiteral("assistant"));
        openOnPrompt();
        QVERIFY(scene->text(QStringLiteral("remoteControlPromptText"))
                    .startsWith(QStringLiteral("A request from the assistant wants to stop playback on this device.")));
        QVERIFY(scene->click(QStringLiteral("remoteControlRefuse")));
        QTRY_VERIFY(inbox->ackFor(id));
        QCOMPARE(ackField(id, QStringLiteral("error")).toString(), CommandInboxService::kDeclined);
        QVERIFY(ran.isEmpty());
        QCOMPARE(service->state().consent, RemoteControlConsent::denied);
        QCOMPARE(prefs->text(PrefsConsentStore::key).value_or(QString()),
                 QStringLiteral(R"({"tok":"denied"})"));
        QTRY_VERIFY(!prompt()->property("visible").toBool());
    }

    // Escape closes the dialog without an answer: nothing is decided, and the next request asks again.
    void closingItWithoutAButtonGivesNoAnswer()
    {
        const QString first = inbox->queue(kDevice, QStringLiteral("set_volume"));
        const QString second = inbox->queue(kDevice, QStringLiteral("stop"));
        openOnPrompt();
        scene->window().requestActivate();
        QTest::keyClick(&scene->window(), Qt::Key_Escape);
        QTRY_VERIFY(inbox->ackFor(first));
        QCOMPARE(ackField(first, QStringLiteral("error")).toString(), CommandInboxService::kNotThisTime);
        QCOMPARE(service->state().consent, RemoteControlConsent::unset);
        QTRY_VERIFY(!prompt()->property("visible").toBool());

        QTRY_VERIFY(service->state().pendingPrompt);
        QCOMPARE(service->state().pendingPrompt->id, second);
        openOnPrompt();
        QVERIFY(scene->text(QStringLiteral("remoteControlPromptText")).contains(QStringLiteral("stop playback")));
        QVERIFY(QMetaObject::invokeMethod(prompt(), "close"));
        QTRY_VERIFY(inbox->ackFor(second));
        QCOMPARE(ackField(second, QStringLiteral("error")).toString(), CommandInboxService::kNotThisTime);
        QVERIFY(ran.isEmpty());
    }

    void screenshot()
    {
        const QString dir = screenshotDir();
        if (dir.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        inbox->queue(kDevice, QStringLiteral("play"),
                     QJsonDocument::fromJson(R"({"item":{"type":"radio","station":{"name":"Radio Loopback"}}})").object(),
                     QStringLiteral("mcp"));
        openOnPrompt();
        QVERIFY(saveScreenshot(&scene->window(), dir, QStringLiteral("remote-control-prompt.png"), 400));
    }
};

QTEST_MAIN(TestRemoteControlPrompt)
#include "tst_remote_control_prompt.moc"
