// The transcript screen from the real QML offscreen, opened with the episode player's Transcript button,
// over a real playback holder (libmpv, null output) playing a local file made by ffmpeg. The transcript
// is a WebVTT file that the stand-in serves on loopback, fetched with a plain GET. Under Xvfb the
// "screenshots" run saves the screen in the light and the dark theme.
#include "app/QmlTypes.h"
#include "core/Errors.h"
#include "core/HttpClient.h"
#include "providers/podcasts/TranscriptCues.h"
#include "providers/podcasts/TranscriptScreenModel.h"
#include "theme/AppTheme.h"

#include "KeyboardWalk.h"
#include "PlaybackHarness.h"
#include "QmlScene.h"
#include "Screenshots.h"
#include "StandinServer.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQmlExtensionPlugin>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(WavorlyPlugin)

using namespace wavorly;
using namespace wavorly::test;

namespace {

constexpr int kToneSeconds = 200;
constexpr int kParagraphs = 20; // one every 10 s

const QByteArray kScene = R"(
import QtQuick
import QtQuick.Controls.Material
import Wavorly
import Wavorly.Core
Item {
    id: sceneRoot
    width: 800; height: 720
    required property AudioNotifier audio
    required property TranscriptCuesProvider cues
    Material.theme: Neu.dark ? Material.Dark : Material.Light
    Material.accent: Neu.colors.tokens.accent
    Material.primary: Neu.colors.tokens.accent
    Material.background: Neu.colors.paper
    Material.foreground: Neu.colors.ink
    Rectangle { anchors.fill: parent; color: Neu.theme.scaffoldBackground }
    ScreenStack {
        id: nav
        objectName: "navigator"
        anchors.fill: parent
        playerBar: Component { PlayerBar { audio: sceneRoot.audio; navigator: nav } }
    }
    Component { id: home; Item { objectName: "home" } }
    Component.onCompleted: nav.stackView.push(home)
    KeyboardFocusMark { window: Window.window }
    function openPlayer() {
        nav.push("EpisodeNowPlayingScreen", { audio: sceneRoot.audio, transcriptCues: sceneRoot.cues })
    }
}
)";

// Cues every 10 s, each of a different speaker so that none merge; a few long enough to wrap.
QByteArray transcript()
{
    QByteArray vtt = "WEBVTT\n\n";
    for (int i = 0; i < kParagraphs; ++i) {
        const int s = i * 10;
        const QByteArray start = QStringLiteral("00:%1:%2.000").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0')).toUtf8();
        const QByteArray end = QStringLiteral("00:%1:%2.500").arg((s + 9) / 60, 2, 10, QLatin1Char('0')).arg((s + 9) % 60, 2, 10, QLatin1Char('0')).toUtf8();
        const QByteArray speaker = i % 2 ? "Sam" : "Alex";
        QByteArray text = "Paragraph " + QByteArray::number(i) + ": <b>not bold</b> &amp; the words of the show.";
        if (i % 3 == 0)
            text += " It runs on for a while, so that the line wraps at the width of the window and the row grows.";
        vtt += start + " --> " + end + "\n<v " + speaker + (i % 2 ? "" : QByteArray::number(i)) + ">" + text + "\n\n";
    }
    return vtt;
}

} // namespace

class TestTranscriptScreen : public QObject
{
    Q_OBJECT

    StandinServer server;
    QTemporaryDir dir;
    QString toneFile;
    std::shared_ptr<PlatformHttpClient> http = std::make_shared<PlatformHttpClient>();
    std::unique_ptr<TranscriptCuesProvider> cues;
    std::unique_ptr<Harness> harness;
    std::unique_ptr<QmlScene> scene;

    QQuickItem *item(const QString &name) { return scene->item(name); }
    QObject *navigator() { return scene->root()->findChild<QObject *>(QStringLiteral("navigator")); }
    QQuickItem *topScreen() { return navigator()->property("currentItem").value<QQuickItem *>(); }
    QString topName()
    {
        QQuickItem *top = topScreen();
        return top ? top->objectName() : QString();
    }
    TranscriptScreenModel *model() { return topScreen()->property("model").value<TranscriptScreenModel *>(); }
    QQuickItem *row(int index) { return findItem(topScreen(), QStringLiteral("transcriptRow%1").arg(index)); }
    double position() { return harness->state().positionSeconds(); }
    QPoint centreOf(QQuickItem *target) { return target->mapToScene(QPointF(40, target->height() / 2)).toPoint(); }

    PodcastEpisode episode(const QString &id)
    {
        PodcastEpisode e;
        e.episodeId = id;
        e.showId = QStringLiteral("show-1");
        e.title = QStringLiteral("<i>Walking</i> at night, a very long title that does not fit on one line of the bar at all");
        e.audioUrl = QStringLiteral("http://127.0.0.1:9/") + id + QStringLiteral(".mp3"); // never fetched: the file plays
        e.durationSeconds = 150; // the file runs 200 s: inserted ads
        e.transcripts = {{server.baseUrl() + QStringLiteral("/files/") + id + QStringLiteral(".vtt"), QStringLiteral("text/vtt"),
                          QStringLiteral("en")}};
        return e;
    }

    static bool makeTone(const QString &path, int seconds)
    {
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                      QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=220:duration=%1").arg(seconds),
                      QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"), QStringLiteral("32k"), path});
        return ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0;
    }

    // Plays "ep-1" paused at `at` seconds, then opens its player and, with its Transcript button, the
    // transcript screen.
    void openTranscript(double at)
    {
        scene = std::make_unique<QmlScene>(QSize(800, 720));
        QVERIFY(scene->load(kScene, {{QStringLiteral("audio"), QVariant::fromValue(harness->audio.get())},
                                     {QStringLiteral("cues"), QVariant::fromValue(cues.get())}}));
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
        AudioNotifier &audio = *harness->audio;
        Podcast show;
        show.showId = QStringLiteral("show-1");
        show.title = QStringLiteral("The Show");
        audio.playEpisode(episode(QStringLiteral("ep-1")), show);
        QTRY_COMPARE_WITH_TIMEOUT(harness->state().status, PlayStatus::playing, PlayTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(harness->state().duration.has_value(), PlayTimeoutMs);
        audio.pausePlayback();
        QTRY_COMPARE_WITH_TIMEOUT(harness->state().status, PlayStatus::paused, PlayTimeoutMs);
        seek(at);
        QVERIFY(QMetaObject::invokeMethod(scene->root(), "openPlayer"));
        QTRY_COMPARE(topName(), QStringLiteral("episodeNowPlaying"));
        QTRY_VERIFY(item(QStringLiteral("transcriptButton")));
        QVERIFY(scene->click(QStringLiteral("transcriptButton")));
        QTRY_COMPARE(topName(), QStringLiteral("transcriptScreen"));
        QTRY_VERIFY(row(0));
    }
    void seek(double at)
    {
        harness->audio->seekTo(at);
        QTRY_VERIFY2(qAbs(position() - at) < 0.5, qPrintable(QString::number(position())));
    }
    // Plays on through `positions`, each paragraph highlighted on the way, as a listener would: a row the
    // list has not built yet (far below) is not scrolled to.
    void walk(const QList<double> &positions)
    {
        for (const double at : positions) {
            seek(at);
            const int index = int(at / 10);
            QTRY_VERIFY2(looksActive(index), qPrintable(QString::number(index)));
            QTest::qWait(400); // the scroll to it ends, so that presses land where they aim
        }
    }
    // Whether the row is drawn as the active one: tinted with the primary colour, its text bold.
    bool looksActive(int index)
    {
        QQuickItem *r = row(index);
        if (!r)
            return false;
        const QColor tint = r->property("color").value<QColor>();
        const int weight = findItem(r, QStringLiteral("transcriptText"))->property("font").value<QFont>().weight();
        return tint.alpha() == 40 && weight == 600;
    }

private Q_SLOTS:
    void initTestCase()
    {
        registerQmlTypes();
        QVERIFY(server.start());
        const QByteArray body = transcript();
        server.route("GET", "/files/ep-1.vtt", [body](const RecordedRequest &) {
            return StandinResponse::text(body, 200, "text/vtt");
        });
        toneFile = dir.filePath(QStringLiteral("tone.mp3"));
        QVERIFY(makeTone(toneFile, kToneSeconds));
    }
    void init()
    {
        // A plain GET of the reference's own URL, which is the stand-in's.
        const std::shared_ptr<PlatformHttpClient> client = http;
        cues = std::make_unique<TranscriptCuesProvider>([client](QString url) -> QCoro::Task<QString> {
            HttpRequest request;
            request.url = QUrl(url);
            const HttpResponse response = co_await client->send(request);
            if (response.status != 200)
                throw WavorlyException(QStringLiteral("HTTP %1").arg(response.status));
            co_return response.text();
        });
        harness = std::make_unique<Harness>(server, std::make_shared<ManualClock>(QDateTime::currentDateTimeUtc()));
        harness->episodeFiles[QStringLiteral("ep-1")] = toneFile;
        server.clearScripts();
    }
    void cleanup()
    {
        if (harness)
            harness->audio->stopPlayback();
        scene.reset();
        harness.reset();
        cues.reset();
    }

    // The paragraph being heard is drawn as such; aligning on another (a long press or a right click)
    // moves the timing so that it is the one heard, ends the banner, says so, and a tap within the next
    // second does not seek while one after it seeks by the new offset.
    void highlightsAndAligns_data()
    {
        QTest::addColumn<bool>("rightClick");
        QTest::newRow("long press") << false;
        QTest::newRow("right click") << true;
    }
    void highlightsAndAligns()
    {
        QFETCH(bool, rightClick);
        openTranscript(15);
        QCOMPARE(scene->text(QStringLiteral("placeTitle")), episode(QStringLiteral("ep-1")).title);
        QTRY_VERIFY(looksActive(1));
        QVERIFY(!looksActive(0));
        QVERIFY(!looksActive(2));
        QCOMPARE(findItem(row(0), QStringLiteral("transcriptText"))->property("font").value<QFont>().weight(), 400);
        // Feed text stays text: its markup gone and its references decoded, nothing in it read as markup.
        QCOMPARE(findItem(row(1), QStringLiteral("transcriptText"))->property("text").toString(),
                 QStringLiteral("Paragraph 1: not bold & the words of the show."));
        QCOMPARE(findItem(row(1), QStringLiteral("transcriptText"))->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(findItem(row(1), QStringLiteral("transcriptLabel"))->property("text").toString(), QStringLiteral("Sam \u00B7 00:10"));
        QVERIFY(findItem(topScreen(), QStringLiteral("playerBar"))->isVisible());
        QVERIFY(item(QStringLiteral("adBanner"))->isVisible());

        walk({45, 95});
        QTRY_VERIFY(looksActive(9));
        QWindow *window = &scene->window();
        QQuickItem *target = row(8); // starts at 80 s
        if (rightClick) {
            QTest::mouseClick(window, Qt::RightButton, {}, centreOf(target));
        } else {
            QTest::mousePress(window, Qt::LeftButton, {}, centreOf(target));
            QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 300);
            QTest::mouseRelease(window, Qt::LeftButton, {}, centreOf(target));
        }
        QTRY_VERIFY(looksActive(8));
        QVERIFY(!looksActive(9));
        // The paragraph starts at 80 s, the player stands at about 95 s (seeks land close, not exactly).
        const double offset = model()->offsetSeconds();
        QVERIFY2(qAbs(offset - (position() - 80)) < 0.01, qPrintable(QString::number(offset)));
        QVERIFY(!item(QStringLiteral("adBanner"))->isVisible());
        QVERIFY(item(QStringLiteral("snackBar"))->isVisible());
        QCOMPARE(scene->text(QStringLiteral("snackText")), QStringLiteral("Transcript synced to this paragraph"));

        // Right after the align a tap is ignored; a second later it seeks to 120 s + the offset.
        const double before = position();
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(row(12)));
        QTest::qWait(300);
        QVERIFY2(qAbs(position() - before) < 0.1, qPrintable(QString::number(position())));
        QTest::qWait(800);
        QTest::mouseClick(window, Qt::LeftButton, {}, centreOf(row(12)));
        QTRY_VERIFY2(qAbs(position() - (120 + offset)) < 0.5, qPrintable(QString::number(position())));
        QTRY_VERIFY(!item(QStringLiteral("snackBar"))->isVisible()); // gone after its 2 s
    }

    // Following keeps the active row at 30 % of the list; a wheel turn by the user stops that and shows
    // Follow, which brings the row back.
    void followsUntilTheUserScrolls()
    {
        openTranscript(5);
        auto *list = qobject_cast<QQuickItem *>(findItem(topScreen(), QStringLiteral("transcriptList")));
        QVERIFY(list);
        const auto rowTop = [&](int index) { return row(index)->mapToItem(list, QPointF(0, 0)).y(); };
        const auto atThirty = [&](int index) {
            return qAbs(rowTop(index) - 0.3 * (list->height() - row(index)->height())) < 2;
        };
        QVERIFY(!item(QStringLiteral("followButton"))->isVisible());
        walk({55, 95});
        QTRY_VERIFY2(atThirty(9), qPrintable(QString::number(rowTop(9))));

        const QPoint inside = list->mapToScene(QPointF(list->width() / 2, list->height() / 2)).toPoint();
        QWheelEvent wheel(inside, scene->window().mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(&scene->window(), &wheel);
        QTRY_VERIFY(item(QStringLiteral("followButton"))->isVisible());
        QVERIFY(!model()->following());
        QTRY_VERIFY(!list->property("moving").toBool());
        QVERIFY(!atThirty(9));
        seek(125); // not following: the list stays where the user left it
        QTRY_COMPARE(model()->activeIndex(), 12);
        const double contentY = list->property("contentY").toDouble();
        QTest::qWait(400);
        QCOMPARE(list->property("contentY").toDouble(), contentY);

        QVERIFY(scene->click(QStringLiteral("followButton")));
        QTRY_VERIFY(!item(QStringLiteral("followButton"))->isVisible());
        QTRY_VERIFY2(row(12) && atThirty(12), qPrintable(QString::number(row(12) ? rowTop(12) : -1)));
        QVERIFY(model()->following()); // its own scroll did not turn following off
    }

    // A row the list has not built yet is reached by its index: a transcript opened deep into the
    // episode shows the paragraph heard, and Follow after a drag of the scroll bar (which stops
    // following, as any scroll of the user's does) brings back a row far above.
    void followsToRowsNotBuilt()
    {
        openTranscript(185);
        auto *list = qobject_cast<QQuickItem *>(findItem(topScreen(), QStringLiteral("transcriptList")));
        QVERIFY(list);
        const auto inView = [&](int index) {
            QQuickItem *r = row(index);
            if (!r)
                return false;
            const double top = r->mapToItem(list, QPointF(0, 0)).y();
            return top >= -1 && top + r->height() <= list->height() + 1;
        };
        QTRY_VERIFY(looksActive(18));
        QTRY_VERIFY(inView(18));
        QVERIFY(model()->following());

        seek(5);
        QTRY_VERIFY(looksActive(0));
        QTRY_VERIFY(inView(0));
        QTest::qWait(400);

        // Drag the bar's handle from the top to the bottom.
        auto *bar = qobject_cast<QQuickItem *>(findItem(topScreen(), QStringLiteral("transcriptScrollBar")));
        QVERIFY(bar);
        QWindow *window = &scene->window();
        const auto at = [&](double y) { return bar->mapToScene(QPointF(bar->width() / 2, y)).toPoint(); };
        QTest::mousePress(window, Qt::LeftButton, {}, at(4));
        for (double y = 4; y < bar->height(); y += 20)
            QTest::mouseMove(window, at(y), 10);
        QTest::mouseMove(window, at(bar->height() - 1), 10);
        QTest::mouseRelease(window, Qt::LeftButton, {}, at(bar->height() - 1));
        QTRY_VERIFY(item(QStringLiteral("followButton"))->isVisible());
        QVERIFY(!model()->following());
        QTRY_VERIFY(!inView(0));
        const double contentY = list->property("contentY").toDouble();
        seek(15); // not following: the next paragraph does not pull the list back
        QTRY_COMPARE(model()->activeIndex(), 1);
        QTest::qWait(400);
        QCOMPARE(list->property("contentY").toDouble(), contentY);

        QVERIFY(scene->click(QStringLiteral("followButton")));
        QTRY_VERIFY(inView(1));
        QVERIFY(looksActive(1));
        QVERIFY(model()->following());
    }

    // A failed fetch offers Retry, which fetches again.
    void retryAfterAFailedFetch()
    {
        server.script("GET", "/files/ep-1.vtt", StandinResponse::empty(503));
        scene.reset();
        openTranscriptExpectingFailure();
        QCOMPARE(scene->text(QStringLiteral("transcriptError")), QStringLiteral("Could not load the transcript"));
        QVERIFY(!row(0));
        QVERIFY(scene->click(QStringLiteral("transcriptRetry")));
        QTRY_VERIFY(row(0));
        QVERIFY(!item(QStringLiteral("transcriptError"))->isVisible());
    }

    // The episode player and its transcript from the keyboard alone: each goes once round with Tab, and
    // back the same way; the paragraphs are one stop, and the arrows go through them all, each in view
    // and marked (paragraphs the list had not made yet too).
    // Enter on a paragraph seeks to it, the menu key aligns the timing to it, Escape returns to the
    // player, and Enter on its Transcript button opens the transcript again.
    void theEpisodeAndItsTranscriptByKeyboard()
    {
        openTranscript(15);
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(showFocusMarks(window));
        QTRY_VERIFY(looksActive(1));
        const auto round = [&](const QStringList &wanted) {
            const KeyWalk walk = walkRound(window, false, 80);
            QVERIFY2(walk.ok(), qPrintable(walk.text()));
            const QString missing = walk.missing(wanted);
            QVERIFY2(missing.isEmpty(), qPrintable(missing));
            const KeyWalk back = walkRound(window, true, 80);
            QVERIFY2(back.ok(), qPrintable(back.text()));
            QVERIFY2(back.names == backwards(walk), qPrintable(back.text() + u"\nexpected: "_qs + backwards(walk).join(u", "_qs)));
        };
        findItem(topScreen(), QStringLiteral("backButton"))->forceActiveFocus(Qt::TabFocusReason);
        round({QStringLiteral("backButton"), QStringLiteral("adBannerDismiss"), QStringLiteral("transcriptRow0")});
        if (QTest::currentTestFailed())
            return;
        const auto arrowTo = [&](int index) {
            const QString name = QStringLiteral("transcriptRow%1").arg(index);
            for (int i = 0; i < kParagraphs && focusedName(window) != name; ++i) {
                const int at = focusedName(window).mid(13).toInt();
                QTest::keyClick(window, at < index ? Qt::Key_Down : Qt::Key_Up);
                QQuickItem *focused = window->activeFocusItem();
                if (!QTest::qWaitFor([&] { return !visiblePart(focused).isEmpty(); }, 1000)
                    || !focusMarkProblem(window).isEmpty())
                    return focusedName(window) + u": "_qs + focusMarkProblem(window) + u" in view: "_qs
                         + (visiblePart(focused).isEmpty() ? u"no"_qs : u"yes"_qs);
            }
            return focusedName(window) == name ? QString() : u"stopped at "_qs + focusedName(window);
        };
        QVERIFY(tabUntil(window, QStringLiteral("transcriptRow0")));
        QCOMPARE(arrowTo(kParagraphs - 1), QString());
        QCOMPARE(arrowTo(10), QString());

        QCOMPARE(arrowTo(12), QString());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY2(qAbs(position() - 120) < 0.5, qPrintable(QString::number(position())));
        QCOMPARE(arrowTo(14), QString());
        QTest::keyClick(window, Qt::Key_Menu);
        QTRY_COMPARE(model()->property("activeIndex").toInt(), 14);
        QCOMPARE(findItem(topScreen(), QStringLiteral("snackText"))->property("text").toString(),
                 QStringLiteral("Transcript synced to this paragraph"));

        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(topName(), QStringLiteral("episodeNowPlaying"));
        findItem(topScreen(), QStringLiteral("backButton"))->forceActiveFocus(Qt::TabFocusReason);
        round({QStringLiteral("backButton"), QStringLiteral("nowPlayingStop"), QStringLiteral("transcriptButton"),
               QStringLiteral("skipBack"), QStringLiteral("playPauseProminent"), QStringLiteral("skipForward"),
               QStringLiteral("speedButton"), QStringLiteral("muteButton"), QStringLiteral("volumeSlider")});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(tabUntil(window, QStringLiteral("transcriptButton")));
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(topName(), QStringLiteral("transcriptScreen"));
    }

    void screenshots()
    {
        const QString out = screenshotDir();
        if (out.isEmpty())
            QSKIP("screenshots are taken on a real X server");
        openTranscript(35);
        QTRY_VERIFY(looksActive(3));
        auto *theme = scene->engine().singletonInstance<AppTheme *>(qmlTypeId("Wavorly.Core", 1, 0, "Neu"));
        QVERIFY(theme);
        for (const bool dark : {false, true}) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme->isAnimating());
            QVERIFY(saveScreenshot(&scene->window(), out,
                                   dark ? QStringLiteral("transcript-dark.png") : QStringLiteral("transcript-light.png"), 600));
        }
        model()->userScrolled();
        QTRY_VERIFY(item(QStringLiteral("followButton"))->isVisible());
        QVERIFY(saveScreenshot(&scene->window(), out, QStringLiteral("transcript-follow-dark.png")));
        theme->setThemeMode(AppTheme::ThemeMode::Light);

        // With the keyboard's focus on a paragraph, then on the player's transcript button, at the
        // narrowest and the widest width.
        QQuickWindow *window = &scene->window();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(showFocusMarks(window));
        const auto themed = [&](bool dark) {
            theme->setThemeMode(dark ? AppTheme::ThemeMode::Dark : AppTheme::ThemeMode::Light);
            QTRY_VERIFY(!theme->isAnimating());
        };
        findItem(topScreen(), QStringLiteral("backButton"))->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(tabUntil(window, QStringLiteral("transcriptRow0")));
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(focusedName(window), QStringLiteral("transcriptRow4"));
        QVERIFY(saveAtWidthsAndThemes(window, out, QStringLiteral("transcript-focus"), themed, scene->root()));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(topName(), QStringLiteral("episodeNowPlaying"));
        findItem(topScreen(), QStringLiteral("backButton"))->forceActiveFocus(Qt::TabFocusReason);
        QVERIFY(tabUntil(window, QStringLiteral("transcriptButton")));
        QVERIFY(saveAtWidthsAndThemes(window, out, QStringLiteral("episode-player-focus"), themed, scene->root()));
    }

private:
    void openTranscriptExpectingFailure()
    {
        scene = std::make_unique<QmlScene>(QSize(800, 720));
        QVERIFY(scene->load(kScene, {{QStringLiteral("audio"), QVariant::fromValue(harness->audio.get())},
                                     {QStringLiteral("cues"), QVariant::fromValue(cues.get())}}));
        QVERIFY(QTest::qWaitForWindowExposed(&scene->window()));
        Podcast show;
        show.showId = QStringLiteral("show-1");
        harness->audio->playEpisode(episode(QStringLiteral("ep-1")), show);
        QTRY_COMPARE_WITH_TIMEOUT(harness->state().status, PlayStatus::playing, PlayTimeoutMs);
        QVERIFY(QMetaObject::invokeMethod(scene->root(), "openPlayer"));
        QTRY_VERIFY(item(QStringLiteral("transcriptButton")));
        QVERIFY(scene->click(QStringLiteral("transcriptButton")));
        QTRY_COMPARE(topName(), QStringLiteral("transcriptScreen"));
        QTRY_VERIFY(item(QStringLiteral("transcriptError")) && item(QStringLiteral("transcriptError"))->isVisible());
    }
};

QTEST_MAIN(TestTranscriptScreen)
#include "tst_transcript_screen.moc"
