/*
 * Checks the rules that turn playback state and pointer positions into what the controls show and
 * do: time and volume labels, timeline mapping and grabbing, waveform bars, ruler ticks, the live
 * bar, seek targets, the player bar, the favourite star and the playhead. A test builds its input
 * by hand, passes it to one rule and compares plain values, with no player, window or network
 * involved. The tests share no state, so their order does not matter. The playhead tests set the
 * elapsed time themselves, so no real time has to pass.
 */
#include "providers/playback/NowPlayingModel.h"
#include "providers/playback/PlaybackFormat.h"
#include "providers/playback/PlayheadClock.h"
#include "theme/items/TimelineGeometry.h"

#include <QtTest>

using namespace wavorly;
using namespace std::chrono;
namespace tl = wavorly::timeline;

namespace {

// The title stays optional on purpose: leaving it out means that no stream title is known, while
// an empty string is a title that happens to be empty. playerBar_data relies on this difference.
PlayerState stationState(std::optional<QString> streamTitle = std::nullopt)
{
    RadioStation station;
    station.name = QStringLiteral("Loop FM");
    station.country = QStringLiteral("Austria");
    station.favicon = QStringLiteral("http://127.0.0.1/f.png");
    PlayerState s;
    s.station = station;
    s.streamTitle = streamTitle;
    return s;
}

// Meets the conditions for being dragged; markersThatCannotBeDragged starts from it and switches
// draggable or hasDrag off.
tl::Marker grabbable(double time) { return tl::Marker{time, tl::MarkerStyle::handle, Qt::red, true, true, false}; }

} // namespace

// Qt Test calls a slot once for each row that the slot of the same name ending in _data has
// filled. The QFETCH name and type must match the column added there, or the test fails at run
// time.
class TestPlaybackControlsRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clockTexts_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<bool>("tenths");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << false << QStringLiteral("0:00");
        // The whole-second form cuts and does not round: 59.9 s would otherwise read 1:00 before
        // the minute is over.
        QTest::newRow("fraction dropped") << qint64(59'900'000) << false << QStringLiteral("0:59");
        QTest::newRow("last of the hour") << qint64(3599'000'000) << false << QStringLiteral("59:59");
        QTest::newRow("an hour") << qint64(3600'000'000) << false << QStringLiteral("1:00:00");
        // 3725 s is 3600 + 2 * 60 + 5. The minutes get a leading zero once hours stand before
        // them, unlike the 0:59 above.
        QTest::newRow("minutes padded in hours") << qint64(3725'000'000) << false << QStringLiteral("1:02:05");
        // Times below zero are held at zero, so no minus sign reaches the label.
        QTest::newRow("negative") << qint64(-5'000'000) << false << QStringLiteral("0:00");
        QTest::newRow("tenths down") << qint64(1'234'000) << true << QStringLiteral("0:01.2");
        // Tenths are rounded, unlike whole seconds: 1.234 s goes down to 1.2 and 1.25 s goes up to
        // 1.3.
        QTest::newRow("tenths half up") << qint64(1'250'000) << true << QStringLiteral("0:01.3");
        // The form with tenths has no hours field, so the minutes run past 59: 3723.4 s is 62 * 60
        // + 3.4.
        QTest::newRow("tenths never wrap") << qint64(3723'400'000) << true << QStringLiteral("62:03.4");
        QTest::newRow("75 minutes") << qint64(4500'000'000) << true << QStringLiteral("75:00.0");
        QTest::newRow("tenths negative") << qint64(-1'000'000) << true << QStringLiteral("0:00.0");
    }
    void clockTexts()
    {
        QFETCH(qint64, micros);
        QFETCH(bool, tenths);
        QFETCH(QString, text);
        QCOMPARE(playback::timeLabelText(microseconds(micros), tenths), text);
    }

    void labelsAndIcons()
    {
        // An unknown time gives dashes in both forms, which keeps it apart from a known time of
        // zero.
        QCOMPARE(playback::timeLabelText(std::nullopt, false), QStringLiteral("--:--"));
        QCOMPARE(playback::timeLabelText(std::nullopt, true), QStringLiteral("--:--"));
        QCOMPARE(playback::skipTooltip(30, false), QStringLiteral("Back 30s"));
        QCOMPARE(playback::skipTooltip(10, true), QStringLiteral("Forward 10s"));
        // 15 s is a skip length without an icon of its own, so a caller has to ask before choosing
        // one.
        QVERIFY(!playback::hasDedicatedSkipIcon(15));
        QVERIFY(playback::hasDedicatedSkipIcon(10));
        // Zero has its own icon, and the change from down to up lies at 0.5, which already counts
        // as up. The value 0.49 guards the lower side of that limit.
        const QList<std::pair<double, QString>> volumes{{0.0, QStringLiteral("volume_off")},
                                                        {0.49, QStringLiteral("volume_down")},
                                                        {0.5, QStringLiteral("volume_up")},
                                                        {1.0, QStringLiteral("volume_up")}};
        for (const auto &[volume, icon] : volumes)
            QCOMPARE(playback::volumeIconName(volume), icon);
        // Minutes run on past the hour here too, giving 75:00 and not 1:15:00.
        QCOMPARE(playback::captureElapsed(minutes(75)), QStringLiteral("75:00"));
        // An empty codec or a bitrate of 0 drops out of the line, and with both gone nothing is
        // left, not even a unit.
        QCOMPARE(playback::formatLine(QString(), 128), QStringLiteral("128 kbps"));
        QCOMPARE(playback::formatLine(QString(), 0), QString());
    }

    void recordingInfo()
    {
        Recording r;
        r.artist = QStringLiteral("A");
        r.album = QStringLiteral("B");
        r.stationName = QStringLiteral("S");
        r.codec = QStringLiteral("MP3");
        r.bitrate = 128;
        // The date in the time stamp's own zone, not the machine's.
        r.startedAt = QDateTime(QDate(2024, 3, 5), QTime(23, 30), Qt::OffsetFromUTC, -3600);
        QCOMPARE(r.displaySubtitle(), QStringLiteral("A \u00B7 B"));
        // 23:30 at one hour behind UTC is already 00:30 on 6 March in UTC, so converting before
        // formatting would print 2024-03-06.
        QCOMPARE(playback::recordingInfoLine(r), QStringLiteral("S \u00B7 MP3 \u00B7 128 kbps \u00B7 2024-03-05"));
        r.artist.clear();
        // Without an artist the station name leaves the info line. The search is case-sensitive,
        // so the small s in kbps does not count as a match.
        QVERIFY(!playback::recordingInfoLine(r).contains(u'S'));
    }

    void mapping()
    {
        // 150 / 600 * 640 = 160; the next line runs the same numbers backwards, so the two
        // functions must stay inverses inside the axis.
        QCOMPARE(tl::timeToX(150, 0, 600, 640), 160.0);
        QCOMPARE(tl::xToTime(160, 0, 600, 640), 150.0);
        // Positions outside the width are held at the ends of the axis: -20 px gives the start and
        // 700 px, beyond 640, gives the end.
        QCOMPARE(tl::xToTime(-20, 0, 600, 640), 0.0);
        QCOMPARE(tl::xToTime(700, 0, 600, 640), 600.0);
        // Start equal to end: a span of 1, and every pointer position gives the start.
        QCOMPARE(tl::span(5, 5), 1.0);
        QCOMPARE(tl::xToTime(300, 5, 5, 640), 5.0);
        // With the span taken as 1 the result is (6 - 5) / 1 * 100 = 100; the true span of 0 would
        // be a division by zero.
        QCOMPARE(tl::timeToX(6, 5, 5, 100), 100.0);
    }

    // The index is a position in the marker list, and -1 when no marker was grabbed.
    void grabs_data()
    {
        QTest::addColumn<QList<double>>("markerTimes");
        QTest::addColumn<double>("pressX");
        QTest::addColumn<bool>("hasSeek");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("index");
        // Axis 0..100 over 100 px: one second per pixel.
        QTest::newRow("equal distance: later wins") << QList<double>{40, 60} << 50.0 << true << int(tl::Grab::marker) << 1;
        // The markers are 5 px and 10 px away, so distance decides first; position in the list
        // matters when distances are equal.
        QTest::newRow("nearest wins") << QList<double>{45, 60} << 50.0 << true << int(tl::Grab::marker) << 0;
        // The reach of 24 px includes its limit. hasSeek is false here to show that grabbing a
        // marker does not depend on being able to seek.
        QTest::newRow("at 24 px still grabs") << QList<double>{74} << 50.0 << false << int(tl::Grab::marker) << 0;
        // One pixel beyond the reach the press falls through to the track, and with no seek in the
        // next row it does nothing.
        QTest::newRow("25 px away seeks") << QList<double>{75} << 50.0 << true << int(tl::Grab::track) << -1;
        QTest::newRow("25 px away, no seek") << QList<double>{75} << 50.0 << false << int(tl::Grab::nothing) << -1;
    }
    void grabs()
    {
        QFETCH(QList<double>, markerTimes);
        QFETCH(double, pressX);
        QFETCH(bool, hasSeek);
        QFETCH(int, kind);
        QFETCH(int, index);
        QList<tl::Marker> markers;
        for (double t : markerTimes)
            markers << grabbable(t);
        const tl::Grab g = tl::grabAt(pressX, markers, hasSeek, 0, 100, 100);
        QCOMPARE(int(g.kind), kind);
        QCOMPARE(g.index, index);
    }

    // Both markers lie exactly under the press, so distance cannot be what rules them out. Lacking
    // either draggable or hasDrag is enough to be passed over, and the press goes to the track.
    void markersThatCannotBeDragged()
    {
        tl::Marker fixed = grabbable(50);
        fixed.draggable = false;
        tl::Marker noCallback = grabbable(50);
        noCallback.hasDrag = false;
        QCOMPARE(tl::grabAt(50, {fixed, noCallback}, true, 0, 100, 100).kind, tl::Grab::track);
    }

    void waveform()
    {
        // There is one bar per 3 px, so 300 px gives 100. 3 px would give a single bar and is
        // raised to kMinBars, while a huge width is cut to kMaxBars.
        QCOMPARE(tl::barCount(3), tl::kMinBars);
        QCOMPARE(tl::barCount(300), 100);
        QCOMPARE(tl::barCount(1e6), tl::kMaxBars);
        // A long list is averaged, not sampled.
        QCOMPARE(tl::amplitude({0, 1, 0, 1}, 0, 1), 0.5);
        // The range from 0.5 to 1 is a fraction of the list, so with two peaks it covers just the
        // second one.
        QCOMPARE(tl::amplitude({0.2, 0.4}, 0.5, 1), 0.4);
        // Less than one peak per bar: interpolated between neighbours.
        QCOMPARE(tl::amplitude({0, 1}, 0.5, 0.5), 0.5);
        QCOMPARE(tl::amplitude({}, 0, 1), 0.0);

        // One peak: every bar shows it.
        const auto bars = tl::waveformBars(30, 100, 0, 10, {0.5}, std::nullopt, std::nullopt, {});
        // 30 px at 3 px per bar makes 10 bars.
        QCOMPARE(bars.size(), 10);
        for (const tl::Bar &bar : bars) {
            // In a height of 100 a full peak is drawn 86 high, so a peak of 0.5 gives 43.
            QCOMPARE(bar.height, 0.5 * 86);
            QCOMPARE(bar.region, -1);
        }
        // Regions colour the bars whose middles they hold; quiet bars keep a minimum height.
        const QList<tl::Region> regions{{0, 5, Qt::red}, {2, 10, Qt::blue}};
        const auto coloured = tl::waveformBars(30, 100, 0, 10, {0, 0}, std::nullopt, std::nullopt, regions);
        // Ten bars over 10 s cover 1 s each. The first middle is at 0.5 s, inside region 0 alone,
        // and the last at 9.5 s, inside region 1 alone.
        QCOMPARE(coloured.first().region, 0);
        QCOMPARE(coloured.last().region, 1);
        QCOMPARE(coloured.first().height, 1.5);
        // A bar's x is its middle, not its left edge: half of the 3 px that one bar takes.
        QCOMPARE(coloured.first().x, 1.5);
    }

    // The three labels of a row belong to the first, second and last tick.
    void ruler_data()
    {
        QTest::addColumn<double>("span");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("interval");
        QTest::addColumn<QStringList>("labels");
        // A minute takes 640 / 600 * 60 = 64 px here.
        QTest::newRow("600 s over 640 px") << 600.0 << 640.0 << 60.0
                                           << QStringList{QStringLiteral("0:00"), QStringLiteral("1:00"),
                                                          QStringLiteral("10:00")};
        QTest::newRow("2.5 s over 384 px") << 2.5 << 384.0 << 0.5
                                           << QStringList{QStringLiteral("0:00.0"), QStringLiteral("0:00.5"),
                                                          QStringLiteral("0:02.5")};
        // 3600 s is the largest step, however crowded the ticks become. The last whole step within
        // 1e6 s is 277 * 3600 = 997200 s, hence 277:00:00.
        QTest::newRow("beyond every step") << 1e6 << 128.0 << 3600.0
                                           << QStringList{QStringLiteral("0:00"), QStringLiteral("1:00:00"),
                                                          QStringLiteral("277:00:00")};
    }
    void ruler()
    {
        QFETCH(double, span);
        QFETCH(double, width);
        QFETCH(double, interval);
        QFETCH(QStringList, labels);
        // The step found here feeds both tickTimes and tickLabel, because it decides the format of
        // the label as well as the spacing.
        const double step = tl::niceInterval(span, width);
        QCOMPARE(step, interval);
        const QList<double> ticks = tl::tickTimes(0, span, step);
        QCOMPARE(tl::tickLabel(ticks.first(), step), labels[0]);
        QCOMPARE(tl::tickLabel(ticks[1], step), labels[1]);
        QCOMPARE(tl::tickLabel(ticks.last(), step), labels[2]);
        // Both ends carry a tick: 600 / 12 = 50 gaps need 51 ticks.
        QCOMPARE(tl::tickTimes(0, 600, 12).size(), 51); // minor ticks of the 640 px ruler
        QCOMPARE(tl::tickLabel(3725, 60), QStringLiteral("1:02:05"));
        // A step below one second brings tenths into the label; with the step of 60 above, the
        // same function prints whole seconds and hours.
        QCOMPARE(tl::tickLabel(5.5, 0.5), QStringLiteral("0:05.5"));
    }

    // The bar is 600 s long with the live point at its right end. Knob and reachable start are
    // seconds from the left, so 90 s behind is 600 - 90 = 510 and a window of 300 s starts at 600
    // - 300 = 300. The numbers in rows that are not active are not compared.
    void liveBar_data()
    {
        QTest::addColumn<bool>("sonos");
        QTest::addColumn<bool>("seekable");
        QTest::addColumn<int>("back");       // sonosDvrBackSec, or seconds behind for local playback
        QTest::addColumn<int>("window");     // sonosDvrWindowSec, or the duration
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("knob");
        QTest::addColumn<double>("reachable");
        QTest::newRow("not seekable") << false << false << 0 << 300 << int(LiveBar::none) << 600.0 << 600.0;
        QTest::newRow("local window under 20 s: inert") << false << true << 0 << 19 << int(LiveBar::inert) << 600.0 << 600.0;
        QTest::newRow("local at live") << false << true << 0 << 300 << int(LiveBar::active) << 600.0 << 300.0;
        // A small lag is shown as live, so the knob does not hover just left of the end during
        // normal playback.
        QTest::newRow("local 7 s behind snaps") << false << true << 7 << 300 << int(LiveBar::active) << 600.0 << 300.0;
        QTest::newRow("local 90 s behind") << false << true << 90 << 300 << int(LiveBar::active) << 510.0 << 300.0;
        // Being 900 s behind would put the knob at -300 and a window of 1000 s would start at
        // -400; both are held at 0.
        QTest::newRow("window over 600 s fills the bar") << false << true << 900 << 1000 << int(LiveBar::active) << 0.0 << 0.0;
        // A cast counts its delay from 18 s, which is its live point, so 318 s of window leaves
        // 318 - 18 = 300 s to seek in. seekable is false in these rows: sonosDvrActive is enough
        // to make the bar active.
        QTest::newRow("sonos live point") << true << false << 18 << 318 << int(LiveBar::active) << 600.0 << 300.0;
        // 25 - 18 = 7 s behind, which snaps to live just as it does for local playback.
        QTest::newRow("sonos 7 s behind") << true << false << 25 << 318 << int(LiveBar::active) << 600.0 << 300.0;
        QTest::newRow("sonos 30 s behind") << true << false << 48 << 318 << int(LiveBar::active) << 570.0 << 300.0;
        // The delay says 400 - 18 = 382 s behind, but the window holds 118 - 18 = 100 s, so the
        // knob stops at the reachable start of 500.
        QTest::newRow("sonos knob kept in the span") << true << false << 400 << 118 << int(LiveBar::active) << 500.0 << 500.0;
    }
    void liveBar()
    {
        QFETCH(bool, sonos);
        QFETCH(bool, seekable);
        QFETCH(int, back);
        QFETCH(int, window);
        QFETCH(int, mode);
        QFETCH(double, knob);
        QFETCH(double, reachable);
        PlayerState s = stationState();
        s.liveSeekable = seekable;
        if (sonos) {
            s.sonosDvrActive = true;
            s.sonosDvrBackSec = back;
            s.sonosDvrWindowSec = window;
        } else {
            // The fractions check that whole seconds are used: a window of 19 becomes a duration
            // of 19.7 s and must still be inert, and 300.7 s must still give a reachable start of
            // exactly 300.
            s.duration = Seconds(window + 0.7);
            s.position = Seconds(window - back + 0.4);
        }
        const LiveBar bar = liveBarOf(s);
        QCOMPARE(int(bar.mode), mode);
        if (mode == LiveBar::active) {
            QCOMPARE(bar.knob, knob);
            QCOMPARE(bar.reachableStart, reachable);
        }
    }

    void liveSeek()
    {
        PlayerState s = stationState();
        s.liveSeekable = true;
        s.duration = Seconds(300);
        s.position = Seconds(300);
        const LiveBar bar = liveBarOf(s);
        // 510 on the bar is 600 - 510 = 90 s behind live, and the next line turns that into the
        // player position 300 - 90 = 210.
        QCOMPARE(bar.behindAt(510), 90);
        QCOMPARE(bar.localPositionFor(90), 210);
        // Left of the reachable span asks for the whole window.
        QCOMPARE(bar.behindAt(100), 300);
        // A press slightly past the right end counts as live; the result does not go below zero.
        QCOMPARE(bar.behindAt(600.4), 0);

        // On a speaker the press asks for the cast's delay, whose live point is 18 s.
        PlayerState cast = stationState();
        cast.sonosDvrActive = true;
        cast.sonosDvrBackSec = 48;
        cast.sonosDvrWindowSec = 318;
        const LiveBar speaker = liveBarOf(cast);
        // The answer comes from the pressed place, not from the present delay: the cast is 48 - 18
        // = 30 s behind, yet the press at 510 asks for 90.
        QCOMPARE(speaker.behindAt(510), 90);
        QCOMPARE(LiveBar::castBackFor(speaker.behindAt(510)), 108);
        // Going live on a cast means asking for a delay of 18 s, not 0; leaving out that offset
        // would shift all cast seeks by 18 s.
        QCOMPARE(LiveBar::castBackFor(speaker.behindAt(600)), 18);
    }

    void onDemandJumps()
    {
        // Jumps stop at the ends of the item: 12 - 30 is held at 0, and 3590 + 30 at the total of
        // 3600.
        QCOMPARE(backTarget(12, 30), 0.0);
        QCOMPARE(forwardTarget(3590, 3600, 30), 3600.0);
        // A total of 0 means that the length is unknown, so there is no upper limit; treating it
        // as a real end would send the jump back to 0.
        QCOMPARE(forwardTarget(100, 0, 30), 130.0);
        QCOMPARE(scrubTotal(std::nullopt), 0.0);
        QCOMPARE(scrubTotal(Seconds(0.0004)), 0.0);
        // The total is cut to whole milliseconds, which is also why 0.0004 s above counts as no
        // length at all.
        QCOMPARE(scrubTotal(Seconds(61.2345)), 61.234);
    }

    // An empty screen name stands for a hidden bar; playerBar derives the expected visibility from
    // it.
    void playerBar_data()
    {
        QTest::addColumn<PlayerState>("state");
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("artUrl");

        QTest::newRow("nothing") << PlayerState{} << QString() << QString() << QString() << QString();
        QTest::newRow("station without title: country") << stationState() << QStringLiteral("NowPlayingScreen")
                                                        << QStringLiteral("Loop FM") << QStringLiteral("Austria")
                                                        << QStringLiteral("http://127.0.0.1/f.png");
        // An empty stream title is still a title, so the country does not take its place as it
        // does in the row above.
        QTest::newRow("empty stream title stays empty") << stationState(QString()) << QStringLiteral("NowPlayingScreen")
                                                        << QStringLiteral("Loop FM") << QString()
                                                        << QStringLiteral("http://127.0.0.1/f.png");
        // Station, stream title and recording are all set as well, so this row proves the order of
        // choice. The station's favicon must not turn up as the episode's art.
        PlayerState episode = stationState(QStringLiteral("Song"));
        episode.episode = PodcastEpisode{};
        episode.episode->title = QStringLiteral("Ep 1");
        episode.recording = Recording{};
        QTest::newRow("episode wins, no images") << episode << QStringLiteral("EpisodeNowPlayingScreen")
                                                 << QStringLiteral("Ep 1") << QString() << QString();
        PlayerState withShow = episode;
        withShow.podcast = Podcast{};
        withShow.podcast->title = QStringLiteral("Show");
        withShow.podcast->imageUrl = QStringLiteral("http://127.0.0.1/show.png");
        QTest::newRow("episode falls back to the show's image")
            << withShow << QStringLiteral("EpisodeNowPlayingScreen") << QStringLiteral("Ep 1") << QStringLiteral("Show")
            << QStringLiteral("http://127.0.0.1/show.png");
        // The station is still set, but its favicon is not used for a recording. With no artist or
        // album the subtitle is the recording's station name.
        PlayerState recording = stationState();
        recording.recording = Recording{};
        recording.recording->stationName = QStringLiteral("Loop FM");
        recording.recording->trackTitle = QStringLiteral("Track");
        QTest::newRow("recording before station") << recording << QStringLiteral("RecordingNowPlayingScreen")
                                                  << QStringLiteral("Track") << QStringLiteral("Loop FM") << QString();
    }
    void playerBar()
    {
        QFETCH(PlayerState, state);
        QFETCH(QString, screen);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        QFETCH(QString, artUrl);
        const PlayerBarFacts f = playerBarFacts(state);
        QCOMPARE(f.visible, !screen.isEmpty());
        QCOMPARE(f.screen, screen);
        QCOMPARE(f.title, title);
        QCOMPARE(f.subtitle, subtitle);
        QCOMPARE(f.artUrl, artUrl);
    }

    void favouriteStar_data()
    {
        QTest::addColumn<PlayerState>("state");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("mine");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("filled");
        PlayerState live = stationState();
        live.station->stationUuid = QStringLiteral("s1");
        // Signing out hides the star and also leaves it unfilled, although the station's id is in
        // the list.
        QTest::newRow("signed out, even for one of theirs") << live << false << QStringList{u"s1"_qs} << false << false;
        QTest::newRow("in the list") << live << true << QStringList{u"s0"_qs, u"s1"_qs} << true << true;
        QTest::newRow("not in the list") << live << true << QStringList{u"s2"_qs} << true << false;
        // An empty list cannot tell loading from failure, so the star stays visible but unfilled
        // in both cases.
        QTest::newRow("list loading or failed: empty") << live << true << QStringList{} << true << false;
        PlayerState episode;
        episode.episode = PodcastEpisode{};
        QTest::newRow("no station") << episode << true << QStringList{u"s1"_qs} << false << false;
    }
    void favouriteStar()
    {
        QFETCH(PlayerState, state);
        QFETCH(bool, signedIn);
        QFETCH(QStringList, mine);
        QFETCH(bool, shown);
        QFETCH(bool, filled);
        QList<RadioStation> list;
        for (const QString &id : mine) {
            // Nothing but the id is set, so the comparison has to work on stationUuid alone.
            RadioStation s;
            s.stationUuid = id;
            list << s;
        }
        const FavouriteStar star = favouriteStarOf(state, signedIn, list);
        QCOMPARE(star.shown, shown);
        QCOMPARE(star.filled, filled);
    }

    void playheadFollowsAtSpeed()
    {
        PlayheadClock c;
        // The result says whether a ticker has to run, which is the case while playing.
        QVERIFY(c.sync(10.0, true, 2.0));
        c.setElapsed(0.5);
        // The elapsed time is scaled by the speed: 10 + 0.5 * 2 = 11.
        QCOMPARE(*c.time(), 11.0);
        // Reports stop: the playhead halts 1.5 s × speed past its anchor.
        c.setElapsed(5);
        // 10 + 1.5 * 2 = 13, where running on freely for 5 s would have reached 20.
        QCOMPARE(*c.time(), 13.0);
    }

    void playheadReports_data()
    {
        QTest::addColumn<double>("report");
        QTest::addColumn<double>("shown");
        // Anchored at 10 s, 1 s of frames at speed 1: the playhead shows 11 s when the report comes.
        QTest::newRow("slightly behind is ignored") << 10.7 << 11.0;
        QTest::newRow("a seek back moves at once") << 6.0 << 6.0;
        // Ahead of the shown time there is no tolerance like the one for 10.7: a report 0.4 s
        // further on is taken as it is.
        QTest::newRow("forward is followed") << 11.4 << 11.4;
    }
    void playheadReports()
    {
        QFETCH(double, report);
        QFETCH(double, shown);
        PlayheadClock c;
        c.sync(10.0, true, 1.0);
        c.setElapsed(1.0);
        // The second report becomes a new anchor when it is accepted, and the 1 s already elapsed
        // must not be added again: 11.4 has to stay 11.4 and not become 12.4.
        c.sync(report, true, 1.0);
        QCOMPARE(*c.time(), shown);
    }

    void playheadAtRest()
    {
        PlayheadClock c;
        // Without a position there is nothing to show, so the time is absent instead of zero and
        // no ticker is wanted.
        QVERIFY(!c.sync(std::nullopt, false, 1.0));
        QVERIFY(!c.time());
        c.sync(12.3456, true, 1.0);
        c.setElapsed(1.0);
        // Paused: exactly the reported position, in whole milliseconds, and no ticker.
        QVERIFY(!c.sync(12.3456, false, 1.0));
        // The milliseconds are cut, not rounded, which would give 12.346. The pause also drops the
        // extra second that the running clock had added.
        QCOMPARE(*c.time(), 12.345);
        // A restarted ticker counts from zero, so resuming never shows a time behind the report.
        QVERIFY(c.sync(20.0, true, 1.0));
        // The elapsed second set before the pause is gone; had it survived, this would read 21.
        QCOMPARE(*c.time(), 20.0);
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file
// has to be included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPlaybackControlsRules)
#include "tst_playback_controls_rules.moc"
