// The capture holder: who may start, what the state says while a capture runs, a second station
// stopping the first, a capture that ends by itself, stale sessions; and the record button's rules.
#include "TestAwait.h"

#include "core/Clock.h"
#include "providers/recordings/RecordButtonModel.h"
#include "providers/recordings/RecordingNotifier.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace wavorly;
using namespace Qt::Literals::StringLiterals;
using wavorly::test::await;

namespace {

// Does what the holder asks and lets the test play the stream's side.
class ScriptedSession : public CaptureSession
{
public:
    ScriptedSession(Station station, QString folder, Callbacks callbacks)
        : station(std::move(station)), folder(std::move(folder)), callbacks(std::move(callbacks))
    {
    }
    QCoro::Task<void> start(QUrl url) override
    {
        startedWith = url;
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        ++stops;
        if (stops == 1 && lastTrack) callbacks.trackSaved(*lastTrack);
        co_return;
    }

    Station station;
    QString folder;
    Callbacks callbacks;
    QUrl startedWith;
    int stops = 0;
    std::optional<Recording> lastTrack; // reported by the first stop
};

RadioStation station(const QString &uuid, const QString &url, const QString &resolved = {})
{
    RadioStation s;
    s.stationUuid = uuid;
    s.name = u"Station "_s + uuid;
    s.url = url;
    s.urlResolved = resolved;
    s.codec = u"MP3"_s;
    s.bitrate = 128;
    return s;
}

struct Harness
{
    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::optional<QString> token = u"tok"_s;
    QList<std::shared_ptr<ScriptedSession>> sessions;
    QList<Recording> uploads;
    QStringList notices;
    std::unique_ptr<RecordingNotifier> holder;

    Harness()
    {
        RecordingDependencies deps;
        deps.accessToken = [this] { return token; };
        deps.folder = [this] { return dir.filePath(u"docs/recordings"_s); };
        deps.makeSession = [this](CaptureSession::Station s, QString folder, CaptureSession::Callbacks c) {
            auto session = std::make_shared<ScriptedSession>(std::move(s), std::move(folder), std::move(c));
            sessions.append(session);
            return session;
        };
        deps.upload = [this](const Recording &r, const std::optional<QString> &) { uploads.append(r); };
        deps.notify = [this](const QString &text) { notices.append(text); };
        deps.clock = clock;
        holder = std::make_unique<RecordingNotifier>(std::move(deps));
    }
};

Recording track(const QString &id)
{
    Recording r;
    r.id = id;
    return r;
}

} // namespace

class TestRecordingNotifier : public QObject
{
    Q_OBJECT

private slots:
    void signedOutStartsNothing()
    {
        Harness h;
        h.token.reset();
        await(h.holder->startRecording(station(u"a"_s, u"http://127.0.0.1:1/a"_s)));
        QVERIFY(h.sessions.isEmpty());
        QCOMPARE(h.holder->state(), ActiveRecordingState::idle());
    }

    void aRunningCaptureIsPublished()
    {
        Harness h;
        await(h.holder->startRecording(station(u"a"_s, u"http://127.0.0.1:1/a"_s, u"http://127.0.0.1:1/resolved"_s)));
        QCOMPARE(h.sessions.size(), 1);
        auto &s = *h.sessions.first();
        QCOMPARE(s.startedWith, QUrl(u"http://127.0.0.1:1/resolved"_s)); // the resolved address first
        QCOMPARE(s.station.name, u"Station a"_s);
        QCOMPARE(s.station.bitrate, 128);
        QVERIFY(QDir(s.folder).exists()); // made, with its missing parents
        QCOMPARE(h.holder->state().status, RecordingStatus::recording);
        QCOMPARE(h.holder->state().stationUuid, std::optional(u"a"_s));
        QCOMPARE(h.holder->state().startedAt, std::optional(h.clock->now()));
        QVERIFY(!h.holder->state().currentTrackTitle);

        s.callbacks.fileOpened(u"/x/a_stream.mp3"_s, u"stream"_s);
        s.callbacks.bytesWritten(8192);
        QCOMPARE(h.holder->state().currentTrackTitle, std::optional(u"stream"_s));
        QCOMPARE(h.holder->state().bytesWritten, 8192);
        s.callbacks.trackSaved(track(u"t1"_s));
        QCOMPARE(h.uploads.size(), 1);

        await(h.holder->stopRecording());
        QCOMPARE(s.stops, 1);
        QCOMPARE(h.holder->state(), ActiveRecordingState::idle());
    }

    void anotherStationStopsTheFirstAndItsLastFileGoesUp()
    {
        Harness h;
        await(h.holder->startRecording(station(u"a"_s, u"http://127.0.0.1:1/a"_s)));
        h.sessions.first()->lastTrack = track(u"last-of-a"_s);
        await(h.holder->startRecording(station(u"b"_s, u"http://127.0.0.1:1/b"_s)));
        QCOMPARE(h.sessions.size(), 2);
        QCOMPARE(h.sessions.first()->stops, 1);
        QCOMPARE(h.uploads.size(), 1);
        QCOMPARE(h.uploads.first().id, u"last-of-a"_s);
        QCOMPARE(h.holder->state().stationUuid, std::optional(u"b"_s));

        // The first session's late reports no longer touch the state.
        h.sessions.first()->callbacks.bytesWritten(999);
        h.sessions.first()->callbacks.ended(u"The stream ended"_s);
        QTest::qWait(20);
        QCOMPARE(h.holder->state().bytesWritten, 0);
        QCOMPARE(h.holder->state().status, RecordingStatus::recording);
        QVERIFY(h.notices.isEmpty());
    }

    void aCaptureThatEndsByItselfLeavesRecordingAndSaysWhy()
    {
        Harness h;
        await(h.holder->startRecording(station(u"a"_s, u"http://127.0.0.1:1/a"_s)));
        h.sessions.first()->callbacks.ended(u"The station answered HTTP 404"_s);
        QTRY_COMPARE(h.holder->state(), ActiveRecordingState::idle());
        QCOMPARE(h.notices, QStringList{u"Recording stopped. The station answered HTTP 404."_s});
        // A stop afterwards has nothing left to stop.
        await(h.holder->stopRecording());
        QCOMPARE(h.sessions.first()->stops, 0);
    }

    void disposingStopsTheCapture()
    {
        Harness h;
        await(h.holder->startRecording(station(u"a"_s, u"http://127.0.0.1:1/a"_s)));
        auto session = h.sessions.first();
        session->lastTrack = track(u"at-exit"_s);
        h.holder.reset();
        QTRY_COMPARE(session->stops, 1);
        QCOMPARE(h.uploads.size(), 1); // the last file is still handed on
    }

    void recordButton()
    {
        Harness h;
        RecordButtonModel button;
        button.setClock(h.clock);
        button.setRecorder(h.holder.get());
        button.setStation(QVariant::fromValue(station(u"a"_s, u"http://127.0.0.1:1/a"_s)));

        QCOMPARE(button.tap(), u"Please log in to record"_s); // signed out in the button's view
        QVERIFY(h.sessions.isEmpty());
        button.setSignedIn(true);
        QCOMPARE(button.tap(), QString());
        QTRY_VERIFY(button.active());
        QCOMPARE(button.elapsedText(), u"00:00"_s);
        QSignalSpy ticks(&button, &RecordButtonModel::changed);
        h.clock->advance(75 * 60 * 1000);
        QVERIFY(ticks.size() >= 1); // the one-second tick redraws it
        QCOMPARE(button.elapsedText(), u"75:00"_s);

        // A capture of another station leaves this button idle.
        RecordButtonModel other;
        other.setClock(h.clock);
        other.setRecorder(h.holder.get());
        other.setStation(QVariant::fromValue(station(u"b"_s, u"http://127.0.0.1:1/b"_s)));
        QVERIFY(!other.active());
        QCOMPARE(other.elapsedText(), QString());

        QCOMPARE(button.tap(), QString()); // stops
        QTRY_VERIFY(!button.active());
        QCOMPARE(h.clock->activeTimers(), 0);
    }
};

QTEST_GUILESS_MAIN(TestRecordingNotifier)
#include "tst_recording_notifier.moc"
