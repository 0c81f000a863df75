// The whole way of a capture, as the station player's record button starts it: the container's capture
// holder records a real Icecast MP3 mount whose title changes, each finished track is uploaded to the
// stand-in's library, and the recordings folder is empty afterwards. A track whose upload fails stays
// and goes up at the next start.
#include "app/Container.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "providers/recordings/RecordingNotifier.h"
#include "providers/recordings/RecordingsLibraryNotifier.h"
#include "quillon/providers/Quillon.h"

#include "IcecastFixture.h"
#include "StandinMedia.h"
#include "StandinRecordings.h"
#include "StandinServer.h"
#include "TestAwait.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace wavorly;
using namespace wavorly::test;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kWaitMs = 15000;
constexpr int kTrackMs = 2600; // past the 2 s sliver rule

const QString kToken = u"capture-account"_s;

} // namespace

class TestCaptureToLibrary : public QObject
{
    Q_OBJECT

    IcecastFixture icecast_;
    StandinServer server_;
    std::optional<StandinRecordings> library_;

    struct App
    {
        QTemporaryDir prefs;
        std::unique_ptr<Container> container;

        App(const QString &apiBaseUrl, const QString &folder)
        {
            ContainerOverrides o;
            o.apiBaseUrl = apiBaseUrl;
            o.preferences = std::make_shared<Preferences>(prefs.filePath(u"prefs.ini"_s));
            o.secureStore = std::make_shared<InMemorySecureStore>();
            o.signInBaseUrl = u"http://127.0.0.1:9"_s;
            o.recordingsFolder = folder;
            container = std::make_unique<Container>(std::move(o));
            QuillonNotifier &account = container->quillon().store();
            wavorly::test::await(account.hydrate());
            account.setOidcTokens(kToken, QDateTime::currentDateTimeUtc().addSecs(3600), u"refresh"_s);
        }
    };

    RadioStation station(const QString &mount) const
    {
        RadioStation s;
        s.stationUuid = u"fixture-1"_s;
        s.name = u"Fixture FM"_s;
        s.url = icecast_.mountUrl(mount).toString();
        s.codec = u"MP3"_s;
        s.bitrate = 128;
        return s;
    }

    QStringList uploadedTitles() const
    {
        QStringList out;
        for (const QJsonObject &r : library_->recordings(kToken))
            out << r.value(u"trackTitle").toString();
        out.sort();
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(icecast_.start(), qPrintable(icecast_.lastError()));
        QVERIFY(server_.start());
        const StandinMedia media = installMediaRoutes(server_);
        library_ = installRecordingRoutes(server_, {media, false});
    }

    void threeTitleChangesGiveThreeUploads()
    {
        QVERIFY2(icecast_.startMp3Mount(u"/rec"_s), qPrintable(icecast_.lastError()));
        // Set before the capture joins: the first metadata block names it at once, so the first file
        // ("stream") is a sliver and never uploaded.
        QVERIFY(icecast_.setTitle(u"/rec"_s, u"Alpha"_s));
        QTemporaryDir folder;
        App app(server_.baseUrl(), folder.path());
        RecordingNotifier &recorder = app.container->recorder();

        wavorly::test::await(recorder.startRecording(station(u"/rec"_s)));
        QVERIFY(recorder.recording());
        QCOMPARE(recorder.stationUuid(), u"fixture-1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.currentTrackTitle(), u"Alpha"_s, kWaitMs);
        QTest::qWait(kTrackMs);
        for (const QString &title : {u"Beta"_s, u"Gamma"_s}) {
            QVERIFY(icecast_.setTitle(u"/rec"_s, title));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.currentTrackTitle(), title, kWaitMs);
            QTest::qWait(kTrackMs);
        }
        QVERIFY(recorder.bytesWritten() > 0);
        wavorly::test::await(recorder.stopRecording());
        QVERIFY(!recorder.recording());

        QTRY_COMPARE_WITH_TIMEOUT(uploadedTitles(), (QStringList{u"Alpha"_s, u"Beta"_s, u"Gamma"_s}), kWaitMs);
        for (const QJsonObject &r : library_->recordings(kToken)) {
            QCOMPARE(r.value(u"source").toString(), u"stream"_s);
            QCOMPARE(r.value(u"stationName").toString(), u"Fixture FM"_s);
            QVERIFY(!r.contains(u"filePath")); // the user's disk stays theirs
            const auto bytes = library_->audio(kToken, r.value(u"id").toString());
            QVERIFY(bytes && !bytes->isEmpty());
            QCOMPARE(bytes->size(), r.value(u"fileSize").toInteger());
        }
        // Nothing left behind: no sliver, no finished track, no record of one.
        QTRY_COMPARE_WITH_TIMEOUT(QDir(folder.path()).entryList(QDir::Files), QStringList(), kWaitMs);
        QVERIFY(icecast_.stopMount(u"/rec"_s));
    }

    void aFailedUploadWaitsForTheNextStart()
    {
        QVERIFY2(icecast_.startMp3Mount(u"/again"_s), qPrintable(icecast_.lastError()));
        QVERIFY(icecast_.setTitle(u"/again"_s, u"Kept"_s));
        QTemporaryDir folder;
        const qsizetype before = library_->recordings(kToken).size();
        server_.script("PUT", "/api/recordings/*", StandinResponse::json(R"({"error":"Try later"})", 503), -1);
        {
            App app(server_.baseUrl(), folder.path());
            RecordingNotifier &recorder = app.container->recorder();
            wavorly::test::await(recorder.startRecording(station(u"/again"_s)));
            QTRY_COMPARE_WITH_TIMEOUT(recorder.currentTrackTitle(), u"Kept"_s, kWaitMs);
            QTest::qWait(kTrackMs);
            wavorly::test::await(recorder.stopRecording());
            // The refused track and the record beside it stay.
            QTRY_COMPARE_WITH_TIMEOUT(QDir(folder.path()).entryList(QDir::Files).size(), 2, kWaitMs);
        }
        QCOMPARE(library_->recordings(kToken).size(), before);
        server_.clearScripts();

        // The next start offers it again.
        App next(server_.baseUrl(), folder.path());
        wavorly::test::await(next.container->recordingsLibrary().uploadPending());
        QTRY_COMPARE_WITH_TIMEOUT(library_->recordings(kToken).size(), before + 1, kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(QDir(folder.path()).entryList(QDir::Files), QStringList(), kWaitMs);
        QVERIFY(icecast_.stopMount(u"/again"_s));
    }
};

QTEST_GUILESS_MAIN(TestCaptureToLibrary)
#include "tst_capture_to_library.moc"
