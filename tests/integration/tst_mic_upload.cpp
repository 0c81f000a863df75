// A microphone take through the app's own wiring: FFmpeg's sine source instead of a microphone, the
// upload queue, the stand-in's library. What arrives is the take as ffprobe reads it; the take's file
// goes only after the server took it, and a refused upload keeps it for a retry.
#include "app/Container.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/recordings/MicRecordingNotifier.h"
#include "providers/recordings/UploadsNotifier.h"
#include "quillon/providers/Quillon.h"

#include "AudioProbe.h"
#include "StandinMedia.h"
#include "StandinRecordings.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace wavorly::test;
using namespace std::chrono_literals;

namespace {

const QString kToken = QStringLiteral("mic-token");
constexpr int kWaitMs = 30000;

} // namespace

class TestMicUpload : public QObject
{
    Q_OBJECT

    StandinServer server;
    std::optional<StandinRecordings> library;
    QTemporaryDir temp; // the takes' temporary folder

    struct App
    {
        QTemporaryDir prefs;
        std::unique_ptr<Container> container;

        explicit App(const QString &apiBaseUrl)
        {
            ContainerOverrides o;
            o.apiBaseUrl = apiBaseUrl;
            o.preferences = std::make_shared<Preferences>(prefs.filePath(QStringLiteral("prefs.ini")));
            o.secureStore = std::make_shared<InMemorySecureStore>();
            o.signInBaseUrl = QStringLiteral("http://127.0.0.1:9");
            o.audioOutput = QStringLiteral("null");
            o.micInputs = std::vector<AudioInput>{
                {QStringLiteral("lavfi"), QStringLiteral("sine=frequency=440:sample_rate=44100")}};
            container = std::make_unique<Container>(std::move(o));
            QuillonNotifier &account = container->quillon().store();
            await(account.hydrate());
            account.setOidcTokens(kToken, QDateTime::currentDateTimeUtc().addSecs(3600), QStringLiteral("refresh"));
        }
    };

    QStringList takes() const { return QDir(temp.path()).entryList({QStringLiteral("mic-*.m4a")}, QDir::Files); }
    // Records until the take's own clock has passed `ms`.
    static void record(MicRecordingNotifier &mic, int ms)
    {
        await(mic.startTake());
        QCOMPARE(mic.state().status, MicStatus::recording);
        QTRY_VERIFY_WITH_TIMEOUT(mic.state().elapsed >= std::chrono::milliseconds(ms), kWaitMs);
        await(mic.stopTake());
        QCOMPARE(mic.state().status, MicStatus::idle);
        QCOMPARE(mic.state().error, std::nullopt);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(temp.isValid());
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        QVERIFY(server.start());
        const StandinMedia media = installMediaRoutes(server);
        library = installRecordingRoutes(server, {media, false});
    }

    void aTakeReachesTheLibraryAsAacLcMono()
    {
        App app(server.baseUrl());
        MicRecordingNotifier &mic = app.container->micRecording();
        UploadsNotifier &uploads = app.container->uploads();
        record(mic, 3000);
        QCOMPARE(uploads.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::done, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(takes().isEmpty(), kWaitMs);

        const QList<QJsonObject> stored = library->recordings(kToken);
        QCOMPARE(stored.size(), 1);
        const QJsonObject rec = stored.first();
        QCOMPARE(rec.value(u"source").toString(), QStringLiteral("mic"));
        QVERIFY(rec.value(u"trackTitle").toString().startsWith(u"Recording "));
        QVERIFY(rec.value(u"originalFilename").toString().endsWith(u".m4a"));
        QVERIFY(!rec.value(u"originalFilename").toString().contains(u':'));
        const std::optional<QByteArray> audio = library->audio(kToken, rec.value(u"id").toString());
        QVERIFY(audio && !audio->isEmpty());
        const QString copy = temp.filePath(QStringLiteral("arrived.m4a"));
        QFile file(copy);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(*audio);
        file.close();
        const AudioProbe p = probeAudio(copy);
        QCOMPARE(p.codec, QStringLiteral("aac"));
        QCOMPARE(p.profile, QStringLiteral("LC"));
        QCOMPARE(p.sampleRate, 44100);
        QCOMPARE(p.channels, 1);
        QVERIFY2(p.duration > 2.5 && p.duration < 4.5, qPrintable(QString::number(p.duration)));
        QFile::remove(copy);

        // The library was reloaded after the upload, and the done row leaves by itself.
        QTRY_COMPARE_WITH_TIMEOUT(app.container->recordingsLibrary().count(), 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.count(), 0, kWaitMs);
    }

    // 429: the row says so and the take stays on disk; the retry sends it and only then is it gone.
    void aRefusedTakeIsKeptForItsRetry()
    {
        server.script("PUT", "/api/recordings/*", StandinResponse::json("{\"error\":\"slow down\"}", 429));
        App app(server.baseUrl());
        MicRecordingNotifier &mic = app.container->micRecording();
        UploadsNotifier &uploads = app.container->uploads();
        const qsizetype before = library->recordings(kToken).size();
        record(mic, 1500);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::failed, kWaitMs);
        QCOMPARE(uploads.state().first().errorText(), QStringLiteral("Too many uploads at once — try again shortly"));
        QCOMPARE(takes().size(), 1);

        uploads.retry(uploads.state().first().id);
        QTRY_COMPARE_WITH_TIMEOUT(uploads.state().first().status, UploadStatus::done, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(takes().isEmpty(), kWaitMs);
        QCOMPARE(library->recordings(kToken).size(), before + 1);
    }
};

QTEST_GUILESS_MAIN(TestMicUpload)
#include "tst_mic_upload.moc"
