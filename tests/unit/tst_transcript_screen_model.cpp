// The transcript screen's rules without its view. The player is a plain state value the test sets and a
// seek that records its target; the transcripts come through the cue entries from a fetcher that serves
// texts from a table (or holds them back, to answer late).
#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "providers/podcasts/TranscriptCues.h"
#include "providers/podcasts/TranscriptScreenModel.h"

#include "TestAwait.h"

#include <QSignalSpy>
#include <QtTest>

#include <map>

using namespace wavorly;
using namespace wavorly::test;
using std::chrono::milliseconds;

namespace {

PodcastEpisode episode(const QString &id, QList<TranscriptRef> refs = {{u"https://t.example/a.json"_qs, u"application/json"_qs, u"en"_qs}})
{
    PodcastEpisode e;
    e.episodeId = id;
    e.title = u"Episode "_qs + id;
    e.transcripts = std::move(refs);
    return e;
}

// JSON segments with one paragraph per start, in seconds; a negative start leaves that one untimed.
// Each has its own speaker, so that none merge.
QString segments(const QList<double> &starts)
{
    QStringList items;
    for (int i = 0; i < starts.size(); ++i) {
        QString item = QStringLiteral("{\"speaker\":\"S%1\",\"body\":\"Paragraph %1\"").arg(i);
        if (starts[i] >= 0)
            item += QStringLiteral(",\"startTime\":%1").arg(starts[i], 0, 'f', 3);
        items << item + QLatin1Char('}');
    }
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Serves texts by URL; a URL in `held` answers only when the test releases it.
struct Texts
{
    std::map<QString, QString> byUrl;
    std::map<QString, int> fetches;
    std::map<QString, std::shared_ptr<Wakeup>> held;
    bool failing = false;

    TranscriptFetcher fetcher()
    {
        return [this](QString url) -> QCoro::Task<QString> {
            ++fetches[url];
            // What the server had when asked, also when the answer comes late.
            const bool fail = failing;
            const QString text = byUrl[url];
            const auto gate = held.count(url) ? held[url] : nullptr;
            if (gate)
                co_await *gate;
            if (fail)
                throw WavorlyException(u"HTTP 502"_qs);
            co_return text;
        };
    }
};

} // namespace

class TestTranscriptScreenModel : public QObject
{
    Q_OBJECT

    std::shared_ptr<ManualClock> clock;
    Texts texts;
    std::unique_ptr<TranscriptCuesProvider> provider;
    std::unique_ptr<TranscriptScreenModel> model;
    PlayerState player;
    QList<double> seeks;

    // The model of `shown` (the episode "ep-1" unless given) over paragraphs starting at `starts`.
    void open(const QList<double> &starts, const PodcastEpisode &shown = episode(u"ep-1"_qs))
    {
        open(segments(starts), shown);
    }
    void open(const QString &text, const PodcastEpisode &shown)
    {
        texts.byUrl[shown.transcripts.first().url] = text;
        model = std::make_unique<TranscriptScreenModel>();
        model->setClock(clock);
        model->setPlayer({[this] { return player; },
                          [this](Seconds to) -> QCoro::Task<void> {
                              seeks << to.count();
                              co_return;
                          }});
        model->setCueSource(provider.get());
        model->setEpisode(shown);
        QTRY_VERIFY(model->area() != u"loading");
    }
    void play(const QString &id, double position, std::optional<double> duration = std::nullopt)
    {
        player = PlayerState{};
        player.episode = episode(id);
        player.status = PlayStatus::playing;
        player.position = Seconds(position);
        if (duration)
            player.duration = Seconds(*duration);
        if (model)
            model->refresh();
    }

private Q_SLOTS:
    void init()
    {
        clock = std::make_shared<ManualClock>();
        texts = {};
        provider = std::make_unique<TranscriptCuesProvider>(texts.fetcher());
        player = {};
        seeks.clear();
    }
    void cleanup()
    {
        model.reset();
        provider.reset();
    }

    // The paragraph whose start is the last at or before the effective position; untimed ones never.
    void activeParagraph_data()
    {
        QTest::addColumn<QList<double>>("starts");
        QTest::addColumn<QString>("playing");
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("active");
        const QList<double> three{0, 10, 20};
        QTest::newRow("between second and third") << three << u"ep-1"_qs << 15.0 << 1;
        QTest::newRow("just before the second") << three << u"ep-1"_qs << 9.999 << 0;
        QTest::newRow("on the second's start") << three << u"ep-1"_qs << 10.0 << 1;
        QTest::newRow("past the last") << three << u"ep-1"_qs << 5000.0 << 2;
        QTest::newRow("before 0") << three << u"ep-1"_qs << -0.5 << -1;
        QTest::newRow("another episode plays") << three << u"ep-2"_qs << 15.0 << -1;
        const QList<double> untimedFirst{-1, 5, 10};
        QTest::newRow("untimed first, before the first timed") << untimedFirst << u"ep-1"_qs << 2.0 << -1;
        QTest::newRow("untimed first, at the first timed") << untimedFirst << u"ep-1"_qs << 5.0 << 1;
        QTest::newRow("untimed first, late") << untimedFirst << u"ep-1"_qs << 11.0 << 2;
    }
    void activeParagraph()
    {
        QFETCH(QList<double>, starts);
        QFETCH(QString, playing);
        QFETCH(double, position);
        QFETCH(int, active);
        play(playing, position);
        open(starts);
        QCOMPARE(model->area(), u"ready"_qs);
        QCOMPARE(model->activeIndex(), active);
        QCOMPARE(model->current(), playing == u"ep-1");
    }

    // Nothing loaded, nothing current: no highlight, banner, Follow button or row actions.
    void notPlayingShowsNoHighlightOrActions()
    {
        open({0, 10});
        QCOMPARE(model->area(), u"ready"_qs);
        QCOMPARE(model->rows().size(), 2);
        QCOMPARE(model->activeIndex(), -1);
        model->userScrolled();
        QVERIFY(!model->followShown());
        model->align(0);
        QCOMPARE(model->offset(), milliseconds(0));
        await(model->seekTo(1));
        QVERIFY(seeks.isEmpty());
    }

    // "Current" is read from the player at the moment of the tap, not from the last refresh.
    void actionsReadThePlayerAfresh()
    {
        play(u"ep-1"_qs, 5);
        open({0, 10});
        QVERIFY(model->current());
        player.episode = episode(u"ep-2"_qs); // no refresh()
        await(model->seekTo(1));
        model->align(1);
        QVERIFY(seeks.isEmpty());
        QCOMPARE(model->offset(), milliseconds(0));
    }

    // Aligning sets the offset to position − start, highlights that paragraph at once, follows, ends
    // the banner and says so; later taps seek by the offset, never before 0.
    void alignThenTap_data()
    {
        QTest::addColumn<double>("position");
        QTest::addColumn<int>("alignOn");
        QTest::addColumn<qint64>("offsetMs");
        QTest::addColumn<int>("tapOn");
        QTest::addColumn<double>("seekTo");
        // Paragraphs start at 0, 20, 60, 120 s.
        QTest::newRow("ads ahead: 60 s heard at 90 s") << 90.0 << 2 << qint64(30000) << 3 << 150.0;
        QTest::newRow("audio behind: 60 s heard at 10 s") << 10.0 << 2 << qint64(-50000) << 1 << 0.0;
        QTest::newRow("audio behind, later paragraph") << 10.0 << 2 << qint64(-50000) << 3 << 70.0;
        QTest::newRow("fractions kept to the millisecond") << 61.2346 << 2 << qint64(1235) << 0 << 1.235;
    }
    void alignThenTap()
    {
        QFETCH(double, position);
        QFETCH(int, alignOn);
        QFETCH(qint64, offsetMs);
        QFETCH(int, tapOn);
        QFETCH(double, seekTo);
        play(u"ep-1"_qs, position, 4000);
        open({0, 20, 60, 120});
        model->userScrolled();
        QVERIFY(!model->following());
        QSignalSpy notices(model.get(), &TranscriptScreenModel::notice);

        model->align(alignOn);
        QCOMPARE(model->offset(), milliseconds(offsetMs));
        QCOMPARE(model->activeIndex(), alignOn);
        QVERIFY(model->following());
        QCOMPARE(notices.size(), 1);
        QCOMPARE(notices.first(), (QVariantList{u"Transcript synced to this paragraph"_qs, 2000}));

        clock->advance(1000);
        model->userScrolled();
        await(model->seekTo(tapOn));
        QCOMPARE(seeks.size(), 1);
        QCOMPARE(seeks.first(), seekTo);
        QVERIFY(model->following());
    }

    // The release of a long press must not seek: taps within 1 s of an align are ignored.
    void tapRightAfterAlign_data()
    {
        QTest::addColumn<int>("afterMs");
        QTest::addColumn<bool>("seeks");
        QTest::newRow("at once") << 0 << false;
        QTest::newRow("999 ms") << 999 << false;
        QTest::newRow("1 s") << 1000 << true;
    }
    void tapRightAfterAlign()
    {
        QFETCH(int, afterMs);
        QFETCH(bool, seeks);
        play(u"ep-1"_qs, 90);
        open({0, 60, 120});
        model->align(1);
        clock->advance(afterMs);
        model->tap(2);
        QTRY_COMPARE(this->seeks.size(), seeks ? 1 : 0);
        QTest::qWait(20);
        QCOMPARE(this->seeks.size(), seeks ? 1 : 0);
    }

    // Rows without a start have no actions, even for the current episode.
    void untimedParagraphHasNoActions()
    {
        play(u"ep-1"_qs, 30);
        open({-1, 10});
        await(model->seekTo(0));
        model->align(0);
        QVERIFY(seeks.isEmpty());
        QCOMPARE(model->offset(), milliseconds(0));
        QCOMPARE(model->rows().at(0).toMap().value(u"timed"_qs), QVariant(false));
        QCOMPARE(model->rows().at(1).toMap().value(u"timed"_qs), QVariant(true));
    }

    // The banner: the episode current, not dismissed, no offset, the player's whole seconds more than
    // 20 s over the episode's duration, and at least one timed paragraph.
    void banner_data()
    {
        QTest::addColumn<QVariant>("episodeSeconds");
        QTest::addColumn<QVariant>("playerSeconds");
        QTest::addColumn<bool>("current");
        QTest::addColumn<bool>("timed");
        QTest::addColumn<bool>("shown");
        QTest::newRow("21 s longer") << QVariant(3600) << QVariant(3621.0) << true << true << true;
        QTest::newRow("20 s longer") << QVariant(3600) << QVariant(3620.0) << true << true << false;
        QTest::newRow("20.9 s longer, whole seconds") << QVariant(3600) << QVariant(3620.9) << true << true << false;
        QTest::newRow("episode duration unknown") << QVariant() << QVariant(3621.0) << true << true << false;
        QTest::newRow("episode duration 0") << QVariant(0) << QVariant(3621.0) << true << true << false;
        QTest::newRow("player duration unknown") << QVariant(3600) << QVariant() << true << true << false;
        QTest::newRow("not current") << QVariant(3600) << QVariant(3621.0) << false << true << false;
        QTest::newRow("nothing timed") << QVariant(3600) << QVariant(3621.0) << true << false << false;
    }
    void banner()
    {
        QFETCH(QVariant, episodeSeconds);
        QFETCH(QVariant, playerSeconds);
        QFETCH(bool, current);
        QFETCH(bool, timed);
        QFETCH(bool, shown);
        PodcastEpisode shownEpisode = episode(u"ep-1"_qs, {{u"https://t.example/p.txt"_qs, u"text/plain"_qs, {}}});
        if (episodeSeconds.isValid())
            shownEpisode.durationSeconds = episodeSeconds.toLongLong();
        texts.byUrl[u"https://t.example/p.txt"_qs] = timed ? u"[00:01] One\n[00:40] Two"_qs : u"One\nTwo"_qs;
        player = {};
        player.episode = episode(current ? u"ep-1"_qs : u"ep-2"_qs);
        player.position = Seconds(2);
        if (playerSeconds.isValid())
            player.duration = Seconds(playerSeconds.toDouble());
        model = std::make_unique<TranscriptScreenModel>();
        model->setClock(clock);
        model->setPlayer({[this] { return player; }, {}});
        model->setCueSource(provider.get());
        model->setEpisode(shownEpisode);
        QTRY_COMPARE(model->area(), u"ready"_qs);
        QCOMPARE(model->bannerShown(), shown);
    }

    // Once dismissed or aligned, the banner stays away.
    void bannerEnds_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("Dismiss") << u"dismiss"_qs;
        QTest::newRow("align") << u"align"_qs;
        QTest::newRow("align to no offset") << u"align zero"_qs;
    }
    void bannerEnds()
    {
        QFETCH(QString, action);
        PodcastEpisode shown = episode(u"ep-1"_qs);
        shown.durationSeconds = 3600;
        play(u"ep-1"_qs, 10, 3621);
        open({0, 10, 20}, shown);
        QVERIFY(model->bannerShown());
        if (action == u"dismiss")
            model->dismissBanner();
        else if (action == u"align")
            model->align(0);
        else
            model->align(1); // heard exactly at its start: the offset stays 0
        QVERIFY(!model->bannerShown());
        play(u"ep-1"_qs, 30, 3700);
        QVERIFY(!model->bannerShown());
    }

    // Follow shows only when not following and current; scrolls are asked for only while following.
    void followingAndScrolls()
    {
        play(u"ep-1"_qs, 1);
        open({0, 10, 20});
        QSignalSpy scrolls(model.get(), &TranscriptScreenModel::scrollRequested);
        QVERIFY(model->following());
        QVERIFY(!model->followShown());

        play(u"ep-1"_qs, 11);
        QCOMPARE(scrolls.size(), 1);
        QCOMPARE(scrolls.last().first().toInt(), 1);
        play(u"ep-1"_qs, 12); // the same paragraph: no scroll
        QCOMPARE(scrolls.size(), 1);

        model->userScrolled();
        QVERIFY(model->followShown());
        play(u"ep-1"_qs, 21);
        QCOMPARE(model->activeIndex(), 2);
        QCOMPARE(scrolls.size(), 1);

        model->follow();
        QVERIFY(!model->followShown());
        QCOMPARE(scrolls.size(), 2);
        QCOMPARE(scrolls.last().first().toInt(), 2);

        model->userScrolled();
        play(u"ep-2"_qs, 21);
        QVERIFY(!model->followShown()); // another episode: no Follow button
    }

    void startText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << u"00:00"_qs;
        QTest::newRow("65 s") << qint64(65000) << u"01:05"_qs;
        QTest::newRow("65.9 s") << qint64(65900) << u"01:05"_qs;
        QTest::newRow("just under an hour") << qint64(3599999) << u"59:59"_qs;
        QTest::newRow("an hour") << qint64(3600000) << u"1:00:00"_qs;
        QTest::newRow("3725 s") << qint64(3725000) << u"1:02:05"_qs;
        QTest::newRow("over ten hours") << qint64(36005000) << u"10:00:05"_qs;
    }
    void startText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(transcriptStartText(milliseconds(ms)), text);
    }

    // The label line: speaker and start joined by " · ", either alone, or nothing.
    void labels()
    {
        const QString text = u"[{\"startTime\":65,\"speaker\":\"Alice\",\"body\":\"a\"},"
                               "{\"startTime\":3725,\"speaker\":\"\",\"body\":\"b\"},"
                               "{\"speaker\":\"Bob\",\"body\":\"c\"},"
                               "{\"body\":\"d\"}]"_qs;
        open(text, episode(u"ep-1"_qs, {{u"u"_qs, u"application/json"_qs, {}}}));
        QStringList labels;
        for (const QVariant &row : model->rows())
            labels << row.toMap().value(u"label"_qs).toString();
        QCOMPARE(model->rows().size(), 4);
        QCOMPARE(labels, (QStringList{u"Alice \u00B7 01:05"_qs, u"1:02:05"_qs, u"Bob"_qs, QString()}));
    }

    // What the transcript area shows, and the titles, as the fetch and the parse turn out.
    void areas_data()
    {
        QTest::addColumn<bool>("hasRef");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("area");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("title");
        QTest::newRow("no reference") << false << false << QString() << u"none"_qs
                                      << u"No transcript for this episode"_qs << u"Transcript"_qs;
        QTest::newRow("fetch fails") << true << true << QString() << u"failed"_qs << u"Could not load the transcript"_qs
                                     << u"Episode ep-1"_qs;
        QTest::newRow("nothing to read") << true << false << u" \n\n "_qs << u"empty"_qs << u"Transcript is empty"_qs
                                         << u"Episode ep-1"_qs;
        QTest::newRow("paragraphs") << true << false << u"Hello\nWorld"_qs << u"ready"_qs << QString() << u"Episode ep-1"_qs;
    }
    void areas()
    {
        QFETCH(bool, hasRef);
        QFETCH(bool, fails);
        QFETCH(QString, text);
        QFETCH(QString, area);
        QFETCH(QString, message);
        QFETCH(QString, title);
        const TranscriptRef ref{u"https://t.example/x"_qs, u"text/plain"_qs, {}};
        texts.byUrl[ref.url] = text;
        texts.failing = fails;
        texts.held[ref.url] = std::make_shared<Wakeup>();
        model = std::make_unique<TranscriptScreenModel>();
        model->setCueSource(provider.get());
        model->setEpisode(episode(u"ep-1"_qs, hasRef ? QList<TranscriptRef>{ref} : QList<TranscriptRef>{}));
        QCOMPARE(model->title(), title);
        if (hasRef)
            QCOMPARE(model->area(), u"loading"_qs);
        texts.held[ref.url]->fire();
        QTRY_COMPARE(model->area(), area);
        QCOMPARE(model->message(), message);
        QCOMPARE(texts.fetches[ref.url], hasRef ? 1 : 0);
    }

    // Retry fetches again; the earlier answer, arriving late, is dropped.
    void retryFetchesAgainAndDropsTheLateAnswer()
    {
        const TranscriptRef ref{u"https://t.example/r"_qs, u"text/plain"_qs, {}};
        texts.failing = true;
        texts.byUrl[ref.url] = u"Old"_qs;
        model = std::make_unique<TranscriptScreenModel>();
        model->setCueSource(provider.get());
        model->setEpisode(episode(u"ep-1"_qs, {ref}));
        QTRY_COMPARE(model->area(), u"failed"_qs);

        auto first = std::make_shared<Wakeup>();
        texts.held[ref.url] = first;
        texts.failing = false;
        model->retry(); // held
        QCOMPARE(model->area(), u"loading"_qs);
        texts.held.erase(ref.url);
        texts.byUrl[ref.url] = u"New"_qs;
        model->retry(); // answers at once
        QTRY_COMPARE(model->area(), u"ready"_qs);
        QCOMPARE(texts.fetches[ref.url], 3);
        first->fire();
        QTest::qWait(50);
        QCOMPARE(model->rows().size(), 1);
        QCOMPARE(model->rows().first().toMap().value(u"text"_qs).toString(), u"New"_qs);
    }

    // One entry per reference (url, type and language) while watched; gone with its last watch.
    void entriesAreSharedWhileWatched()
    {
        const TranscriptRef en{u"https://t.example/s"_qs, u"text/plain"_qs, u"en"_qs};
        TranscriptRef de = en;
        de.language = u"de"_qs;
        texts.byUrl[en.url] = u"Hello"_qs;
        auto a = std::make_unique<QObject>();
        auto b = std::make_unique<QObject>();
        provider->watch(en, a.get());
        provider->watch(en, b.get());
        QTRY_VERIFY(provider->entry(en) && provider->entry(en)->cues());
        QCOMPARE(texts.fetches[en.url], 1);
        provider->watch(de, b.get());
        QTRY_COMPARE(texts.fetches[en.url], 2); // same url, another language: its own entry
        QCOMPARE(provider->liveEntries(), 2);

        a.reset();
        QVERIFY(provider->entry(en)); // b still watches
        b.reset();
        QCOMPARE(provider->liveEntries(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        auto c = std::make_unique<QObject>();
        provider->watch(en, c.get());
        QTRY_COMPARE(texts.fetches[en.url], 3); // fetched afresh after the release
    }
};

QTEST_GUILESS_MAIN(TestTranscriptScreenModel)
#include "tst_transcript_screen_model.moc"
