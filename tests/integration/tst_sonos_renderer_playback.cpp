// A recording played by the playback holder on a real UPnP AV renderer (gmediarender): the renderer
// fetches the stand-in's signed audio URL itself, and the holder follows it with the speaker position
// poll, pauses it with the verified pause, moves it with Seek, sees its end and sets its volume. Run
// through scripts/with-renderer, which starts the renderer in a private network namespace; the stand-in
// listens on that namespace's own loopback.
#include "PlaybackHarness.h"
#include "StandinMedia.h"
#include "StandinServer.h"
#include "TestAwait.h"
#include "providers/playback/SonosNotifier.h"
#include "sonos/SonosSpeaker.h"

#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;

class TestSonosRendererPlayback : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinMedia> media;
    std::unique_ptr<SonosNotifier> sonos;
    sonos::SonosSpeaker *renderer = nullptr;

    QString transportState() const
    {
        return await(renderer->getCurrentTransportInfo()).value(QStringLiteral("current_transport_state"));
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString address = qEnvironmentVariable("WAVORLY_RENDERER_ADDRESS");
        if (address.isEmpty())
            QSKIP("run through scripts/with-renderer");
        QVERIFY(server.start());
        media = installMediaRoutes(server);
        media->setAudioSeconds(QStringLiteral("rec-long"), 20);
        renderer = &sonos::SonosSpeaker::forIp(address);
        renderer->setPort(quint16(qEnvironmentVariableIntValue("WAVORLY_RENDERER_PORT")));
        renderer->avTransport().setControlUrl(QStringLiteral("/upnp/control/rendertransport1"));
        renderer->renderingControl().setControlUrl(QStringLiteral("/upnp/control/rendercontrol1"));
        await(renderer->setVolume(42));
        SonosSearch none;
        none.discover = []() -> QCoro::Task<std::optional<sonos::SpeakerSet>> { co_return std::nullopt; };
        none.scan = [](int, double) -> QCoro::Task<std::optional<sonos::SpeakerSet>> { co_return std::nullopt; };
        sonos = std::make_unique<SonosNotifier>(none);
        OutputTarget target;
        target.id = address;
        target.name = QStringLiteral("Renderer");
        target.speaker = renderer;
        sonos->selectTarget(target);
    }

    void followsARecordingToItsEnd()
    {
        Harness h(server, Clock::system(), {}, sonos.get());
        h.signIn();
        Recording recording;
        recording.id = QStringLiteral("rec-long");
        recording.stationName = QStringLiteral("Tone FM");
        const auto url = h.audio->recordingAudioUrl(recording);
        QVERIFY(url);
        h.audio->playRecording(recording, *url);
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::playing, 10000);
        QCOMPARE(h.state().volume, 0.42); // the renderer's own level
        // The renderer fetched the signed URL, with no token of the user's.
        QTRY_VERIFY(!server.requestsTo("/api/recordings/rec-long/signed-audio").isEmpty());
        QVERIFY(!server.requestsTo("/api/recordings/rec-long/signed-audio").first().header("Authorization"));

        // Positions and the length come from the renderer, once a second.
        QTRY_VERIFY_WITH_TIMEOUT(h.state().position && h.state().position->count() >= 1, 6000);
        QTRY_COMPARE_WITH_TIMEOUT(h.state().duration.value_or(Seconds(0)).count(), 20.0, 4000);

        // A pause the renderer confirms; the position then holds.
        await(h.audio->pause());
        QCOMPARE(h.state().status, PlayStatus::paused);
        QCOMPARE(transportState(), QStringLiteral("PAUSED_PLAYBACK"));
        QTest::qWait(1500);
        const double held = h.state().position.value_or(Seconds(0)).count();
        QTest::qWait(1500);
        QCOMPARE(h.state().position.value_or(Seconds(0)).count(), held);

        await(h.audio->resume());
        QCOMPARE(h.state().status, PlayStatus::playing);
        await(h.audio->setVolume(0.257));
        QCOMPARE(await(renderer->volume()), 26);
        QCOMPARE(h.state().volume, 0.257);

        // Near the end, then the end: paused at the full length.
        await(h.audio->seek(Seconds(17)));
        QTRY_VERIFY_WITH_TIMEOUT(h.state().position && h.state().position->count() >= 17, 4000);
        QTRY_COMPARE_WITH_TIMEOUT(h.state().status, PlayStatus::paused, 10000);
        QCOMPARE(h.state().position.value_or(Seconds(0)).count(), 20.0);
        QCOMPARE(transportState(), QStringLiteral("STOPPED"));
    }
};

QTEST_GUILESS_MAIN(TestSonosRendererPlayback)
#include "tst_sonos_renderer_playback.moc"
