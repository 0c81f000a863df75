// The playback snapshot's copy rules and the notices of a failed start.
#include "providers/playback/AudioNotifier.h"
#include "providers/playback/PlayerState.h"

#include <QtTest>

// Registers the type with Qt's meta-type system, as failedStartNotices_data keeps exceptions in a
// test column. The macro has to stand outside any namespace or class.
Q_DECLARE_METATYPE(std::exception_ptr)

using namespace wavorly;
using namespace std::chrono_literals;

// The slots build their own states and share nothing. The AudioNotifier helpers are called on the
// class itself, so no notifier or player has to exist.
class TestPlayerState : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void copyWithKeepsTheItemAndHonoursClearFlags()
    {
        PlayerState s;
        RadioStation station;
        station.stationUuid = QStringLiteral("s1");
        s.station = station;
        s.takeoverNotice = QStringLiteral("Playback moved to Kitchen");
        s.streamTitle = QStringLiteral("A - B");

        // Three fields get a value and a clear flag in the same call, to prove that the flag wins.
        // Designated initialisers must follow the order in which the fields are declared, so
        // reordering those breaks this call.
        const PlayerState a = s.copyWith({.status = PlayStatus::playing, .errorNotice = QStringLiteral("x"),
                                          .sleepTimerEndsAt = QDateTime::currentDateTimeUtc(),
                                          .sleepAtEndOfEpisode = true, .clearErrorNotice = true,
                                          .clearSleepTimer = true});
        // The station was not passed in, so it has to come over from the source state.
        QCOMPARE(a.station->stationUuid, QStringLiteral("s1"));
        QCOMPARE(a.status, PlayStatus::playing);
        QVERIFY(!a.errorNotice);
        QVERIFY(!a.sleepTimerEndsAt);
        // clearSleepTimer covers both kinds of sleep timer, the end time and the stop at the end
        // of an episode.
        QVERIFY(!a.sleepAtEndOfEpisode);
        QCOMPARE(a.takeoverNotice, s.takeoverNotice);
        QCOMPARE(a.streamTitle, s.streamTitle); // absent values keep the field

        // A notice survives copies until its own flag is given; a still carried it over from s.
        const PlayerState b = a.copyWith({.clearTakeoverNotice = true});
        QVERIFY(!b.takeoverNotice);
        QCOMPARE(playStatusText(PlayStatus::paused), QStringLiteral("PlayStatus.paused"));
    }

    void liveWindowNeedsTwentyWholeSeconds_data()
    {
        QTest::addColumn<double>("duration");
        QTest::addColumn<bool>("episode");
        QTest::addColumn<bool>("available");
        // 19.9 s must not be rounded up to 20, while exactly 20 s is enough.
        QTest::newRow("19.9 s") << 19.9 << false << false;
        QTest::newRow("20 s") << 20.0 << false << true;
        // The length is ample and a station is set too, so the episode alone is what rules the
        // live window out.
        QTest::newRow("episode") << 600.0 << true << false;
    }
    void liveWindowNeedsTwentyWholeSeconds()
    {
        QFETCH(double, duration);
        QFETCH(bool, episode);
        QFETCH(bool, available);
        PlayerState s;
        s.station = RadioStation{};
        if (episode)
            s.episode = PodcastEpisode{};
        s.duration = Seconds(duration);
        QCOMPARE(s.liveDvrAvailable(), available);
        QCOMPARE(PlayerState{}.liveDvrAvailable(), false);
    }

    // The type of the exception chooses the sentence. The exception's own text, such as "refused",
    // must not appear in the notice.
    void failedStartNotices_data()
    {
        QTest::addColumn<std::exception_ptr>("error");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("notice");
        QTest::newRow("time limit") << std::make_exception_ptr(TimeoutException(QStringLiteral("t")))
                                    << QStringLiteral("Jazz FM")
                                    << QStringLiteral("\"Jazz FM\" took too long to respond — it may be offline.");
        QTest::newRow("socket") << std::make_exception_ptr(NetworkException(QStringLiteral("refused")))
                                << QStringLiteral("Jazz FM")
                                << QStringLiteral("Couldn't reach \"Jazz FM\" — the address may be wrong or the station offline.");
        QTest::newRow("cast") << std::make_exception_ptr(SonosCastUnavailableException()) << QStringLiteral("Jazz FM")
                              << QStringLiteral("Can't cast \"Jazz FM\" to the speaker right now — try again, or play it on this device.");
        // An unrecognised exception gets the general sentence, and an empty name is replaced by
        // "this stream" so that no empty quotes are shown.
        QTest::newRow("other, no name") << std::make_exception_ptr(std::runtime_error("x")) << QString()
                                        << QStringLiteral("Couldn't play this stream — the stream may be offline or unsupported.");
    }
    void failedStartNotices()
    {
        QFETCH(std::exception_ptr, error);
        QFETCH(QString, name);
        QFETCH(QString, notice);
        QCOMPARE(AudioNotifier::playbackErrorMessage(error, name), notice);
    }

    // What a speaker cast is made of: the relay window, our stream's path on the speaker, the delay.
    void castingPieces()
    {
        // The window is the sum of the segment lengths, 100 * 6.0 = 600; the target duration line
        // adds nothing.
        QString hundred = QStringLiteral("#EXTM3U\n#EXT-X-TARGETDURATION:6\n");
        for (int i = 0; i < 100; ++i)
            hundred += QStringLiteral("#EXTINF:6.0,\nseg%1.ts\n").arg(i);
        QCOMPARE(AudioNotifier::playlistWindowSec(hundred), 600.0);
        // 2.5 + 3 = 5.5: a length that is not a number is skipped without spoiling the sum, and
        // spaces or a missing comma are accepted.
        QCOMPARE(AudioNotifier::playlistWindowSec(QStringLiteral("#EXTINF:2.5,\na\n#EXTINF:abc,\nb\n#EXTINF: 3 \nc\n")), 5.5);
        QCOMPARE(AudioNotifier::playlistWindowSec(QString()), 0.0);

        // Just the outer scheme goes; the https inside belongs to the address and has to stay.
        QCOMPARE(AudioNotifier::schemeless(QStringLiteral("hls-radio://https://api.example/x")),
                 QStringLiteral("https://api.example/x"));
        QCOMPARE(AudioNotifier::schemeless(QStringLiteral("x-rincon-mp3radio://host/live")), QStringLiteral("host/live"));
        // A scheme cannot begin with a digit, so this text is returned unchanged.
        QCOMPARE(AudioNotifier::schemeless(QStringLiteral("9ab://host")), QStringLiteral("9ab://host"));

        QCOMPARE(AudioNotifier::castBackIn(QStringLiteral("hls-radio://h/api/radio/hls/0123456789abcdef/at?back=42")), 42);
        // The parameter is also found when it is not the first one.
        QCOMPARE(AudioNotifier::castBackIn(QStringLiteral("x://h/at?x=1&back=7")), 7);
        // The name has to match as a whole; a plain search for "back=" would find 7 inside
        // feedback.
        QCOMPARE(AudioNotifier::castBackIn(QStringLiteral("x://h/at?feedback=7")), 0);
        QCOMPARE(AudioNotifier::castBackIn(QStringLiteral("x://h/at?back=")), 0);
        // The number does not fit a 32-bit int, whose largest value is 2147483647, and gives 0
        // like a missing one.
        QCOMPARE(AudioNotifier::castBackIn(QStringLiteral("x://h/at?back=99999999999")), 0);
    }
};

QTEST_GUILESS_MAIN(TestPlayerState)
#include "tst_player_state.moc"
