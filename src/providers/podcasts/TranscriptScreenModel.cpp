/*
 * Ties a transcript's paragraphs to the playback position for one screen. A new episode or cue
 * source goes through rewatch() to readCues(), which rebuilds the rows and ends in refresh();
 * changes of the player enter at refresh() directly. There the highlight is worked out from the
 * player's position less offset_, changed() goes out on a difference, and a scroll is requested
 * when the paragraph moved while following. Tapping seeks the player, while aligning leaves the
 * player alone and alters offset_.
 */
#include "providers/podcasts/TranscriptScreenModel.h"

#include "core/Async.h"
#include "providers/ProviderFamily.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/podcasts/TranscriptCues.h"
#include "services/TranscriptParser.h"

#include <algorithm>
#include <cmath>

namespace wavorly {

using std::chrono::milliseconds;

namespace {

// Rounds to the nearest millisecond: 1.9996 s becomes 2000 ms, where a plain cast would give 1999.
milliseconds toMs(Seconds s) { return milliseconds(std::llround(s.count() * 1000.0)); }

// Its own frame, so nothing it needs lives in a lambda that may be replaced while the seek runs.
QCoro::Task<void> seekOn(QPointer<AudioNotifier> holder, Seconds to)
{
    if (holder)
        co_await holder->seek(to);
}

} // namespace

QString transcriptStartText(milliseconds start)
{
    // Fractions of a second are cut off and negative starts show as zero. 7384900 ms gives 7384 s:
    // 2 hours, 123 % 60 = 3 minutes and 4 seconds, so "2:03:04".
    const qint64 total = std::max<qint64>(0, start.count() / 1000);
    const qint64 hours = total / 3600;
    const QString ms = QStringLiteral("%1:%2").arg((total / 60) % 60, 2, 10, QLatin1Char('0')).arg(total % 60, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QString::number(hours) + QLatin1Char(':') + ms : ms;
}

QString transcriptLabel(const TranscriptCue &cue)
{
    QStringList parts;
    if (cue.speaker && !cue.speaker->isEmpty())
        parts << *cue.speaker;
    if (cue.start)
        parts << transcriptStartText(*cue.start);
    return parts.join(QStringLiteral(" \u00B7 "));
}

int activeParagraph(const QList<TranscriptCue> &cues, milliseconds position)
{
    int active = -1;
    for (int i = 0; i < cues.size(); ++i) {
        if (!cues[i].start)
            continue;
        // Stopping here relies on the timed paragraphs being in ascending order. With starts 0,
        // none, 5000 and 9000 at position 6000, index 1 is skipped, 2 is kept and 3 ends the loop,
        // so the result is 2.
        if (*cues[i].start > position)
            break;
        active = i;
    }
    return active;
}

bool likelyHasInsertedAds(std::optional<qint64> episodeDurationSeconds, std::optional<Seconds> playerDuration)
{
    if (!episodeDurationSeconds || *episodeDurationSeconds <= 0 || !playerDuration)
        return false;
    // The player's fraction is cut off before comparing: for an episode of 1800 s, 1820.9 s counts
    // as 20 over and is not enough, 1821 s is.
    return qint64(playerDuration->count()) - *episodeDurationSeconds > 20;
}

TranscriptScreenModel::TranscriptScreenModel(QObject *parent) : QObject(parent), clock_(Clock::system()) {}

TranscriptScreenModel::~TranscriptScreenModel() = default;

void TranscriptScreenModel::setAudio(AudioNotifier *audio)
{
    if (audio_ == audio)
        return;
    disconnect(audioConnection_);
    audio_ = audio;
    if (audio) {
        // The two functions hold a guarded pointer, so once the holder is destroyed they yield an
        // empty state and a seek that does nothing.
        const QPointer<AudioNotifier> holder(audio);
        player_.state = [holder] { return holder ? holder->state() : PlayerState{}; };
        player_.seek = [holder](Seconds to) { return seekOn(holder, to); };
        audioConnection_ = connect(audio, &AudioNotifier::stateChanged, this, &TranscriptScreenModel::refresh);
    } else {
        player_ = {};
    }
    Q_EMIT inputsChanged();
    refresh();
}

void TranscriptScreenModel::setPlayer(Player player)
{
    disconnect(audioConnection_);
    // Cleared so that a later setAudio() with the same holder is not taken for a repeat and
    // ignored.
    audio_ = nullptr;
    player_ = std::move(player);
    refresh();
}

void TranscriptScreenModel::setCueSource(TranscriptCuesProvider *source)
{
    if (cueSource_ == source)
        return;
    cueSource_ = source;
    Q_EMIT inputsChanged();
    rewatch();
}

void TranscriptScreenModel::setEpisode(const QVariant &episode)
{
    setEpisode(episode.canConvert<PodcastEpisode>() ? episode.value<PodcastEpisode>() : PodcastEpisode{});
}

void TranscriptScreenModel::setEpisode(const PodcastEpisode &episode)
{
    episode_ = episode;
    ref_ = pickTranscript(episode_.transcripts);
    Q_EMIT inputsChanged();
    rewatch();
}

QString TranscriptScreenModel::title() const
{
    return ref_ ? episode_.title : QStringLiteral("Transcript");
}

QString TranscriptScreenModel::area() const
{
    if (!ref_)
        return QStringLiteral("none");
    // Once loading is ruled out, the entry has either an error or paragraphs, so the last line
    // chooses only between an empty and a filled list.
    if (!entry_ || entry_->loading())
        return QStringLiteral("loading");
    if (entry_->failed())
        return QStringLiteral("failed");
    return cues_.isEmpty() ? QStringLiteral("empty") : QStringLiteral("ready");
}

QString TranscriptScreenModel::message() const
{
    const QString a = area();
    if (a == u"none")
        return QStringLiteral("No transcript for this episode");
    if (a == u"failed")
        return QStringLiteral("Could not load the transcript");
    if (a == u"empty")
        return QStringLiteral("Transcript is empty");
    return {};
}

QString TranscriptScreenModel::bannerText()
{
    return QStringLiteral("This recording contains inserted ads, so highlighting may run ahead. "
                          "Long-press (or right-click) the paragraph being spoken to sync.");
}

PlayerState TranscriptScreenModel::playerState() const { return player_.state ? player_.state() : PlayerState{}; }

bool TranscriptScreenModel::current() const
{
    const PlayerState state = playerState();
    return state.episode && state.episode->episodeId == episode_.episodeId;
}

milliseconds TranscriptScreenModel::effectivePosition() const
{
    milliseconds position{0};
    if (current()) {
        const PlayerState state = playerState();
        if (state.position)
            position = toMs(*state.position);
    }
    return position - offset_;
}

bool TranscriptScreenModel::bannerShown() const
{
    if (!current() || bannerDone_ || offset_ != milliseconds(0) || !anyTimed_)
        return false;
    return likelyHasInsertedAds(episode_.durationSeconds, playerState().duration);
}

void TranscriptScreenModel::rewatch()
{
    disconnect(entryConnection_);
    // watch_ is nulled before the delete runs, so nothing called during the deletion can reach the
    // dying watch through it.
    delete std::exchange(watch_, nullptr);
    entry_ = nullptr;
    if (ref_ && cueSource_) {
        watch_ = cueSource_->watch(*ref_, this);
        const auto follow = [this] {
            // The watch may switch to another entry; without this the earlier one would stay
            // connected and keep calling readCues().
            disconnect(entryConnection_);
            entry_ = watch_ ? watch_->entryAs<TranscriptCuesEntry>() : nullptr;
            if (entry_)
                entryConnection_ = connect(entry_, &TranscriptCuesEntry::changed, this, &TranscriptScreenModel::readCues);
            readCues();
        };
        connect(watch_, &FamilyWatch::entryChanged, this, follow);
        // Called once by hand, as entryChanged reports only what happens after the connection was
        // made.
        follow();
        return;
    }
    readCues();
}

void TranscriptScreenModel::readCues()
{
    // The list is empty while loading and after a failure; cuesChanged() still has to go out then,
    // because area and message depend on the entry as well.
    cues_ = entry_ && entry_->cues() ? *entry_->cues() : QList<TranscriptCue>();
    anyTimed_ = std::any_of(cues_.cbegin(), cues_.cend(), [](const TranscriptCue &c) { return c.start.has_value(); });
    rows_.clear();
    for (const TranscriptCue &cue : std::as_const(cues_))
        rows_.append(QVariantMap{{QStringLiteral("text"), cue.text},
                                 {QStringLiteral("label"), transcriptLabel(cue)},
                                 {QStringLiteral("timed"), cue.start.has_value()}});
    // Forgetting the old index makes refresh() treat the highlight as moved even if it has the
    // same number in the new rows, so the screen scrolls to it. The rows are announced before that
    // request.
    lastActive_ = -1;
    Q_EMIT cuesChanged();
    refresh();
}

void TranscriptScreenModel::refresh()
{
    const bool isCurrent = current();
    const int active = anyTimed_ && isCurrent ? activeParagraph(cues_, effectivePosition()) : -1;
    const bool moved = active != lastActive_;
    lastActive_ = active;
    // The values must keep the order of Shown's fields; four of them are bools, so a swap would
    // still compile.
    const Shown next{isCurrent, following_, bannerShown(), followShown(), active, qint64(offset_.count())};
    if (next != shown_) {
        shown_ = next;
        Q_EMIT changed();
    }
    if (moved && following_ && active >= 0)
        Q_EMIT scrollRequested(active);
}

void TranscriptScreenModel::setFollowing(bool following)
{
    following_ = following;
    refresh();
}

void TranscriptScreenModel::userScrolled() { setFollowing(false); }

void TranscriptScreenModel::follow()
{
    setFollowing(true);
    // refresh() requests a scroll only when the paragraph moves, so the return to an unchanged one
    // has to be requested here.
    if (lastActive_ >= 0)
        Q_EMIT scrollRequested(lastActive_);
}

void TranscriptScreenModel::dismissBanner()
{
    bannerDone_ = true;
    refresh();
}

void TranscriptScreenModel::retry()
{
    // The entry signals at once that it is empty, so the rows vanish and the area turns to
    // "loading" before the new answer.
    if (entry_)
        entry_->invalidate();
}

bool TranscriptScreenModel::actionable(int index) const
{
    return index >= 0 && index < cues_.size() && cues_[index].start && current();
}

QCoro::Task<void> TranscriptScreenModel::seekTo(int index)
{
    if (!actionable(index))
        co_return;
    // With a limit of 1000 ms, a tap 400 ms after an alignment is ignored and one after 1000 ms
    // seeks.
    if (lastAlign_ && lastAlign_->msecsTo(clock_->now()) < kTapAfterAlign.count())
        co_return; // the release of the long press that just aligned
    // Adds the offset that effectivePosition() subtracts, so the highlight lands on the tapped
    // paragraph. A start of 3000 with an offset of -5000 would give -2000 and is raised to 0.
    const milliseconds target = std::max(milliseconds(0), *cues_[index].start + offset_);
    const QPointer<TranscriptScreenModel> self(this);
    if (player_.seek) {
        auto seeking = player_.seek(Seconds(target.count() / 1000.0));
        co_await std::move(seeking);
    }
    if (self)
        self->setFollowing(true);
}

void TranscriptScreenModel::tap(int index) { detach(seekTo(index), QStringLiteral("transcript seek")); }

void TranscriptScreenModel::align(int index)
{
    if (!actionable(index))
        return;
    const PlayerState state = playerState();
    const milliseconds position = state.position ? toMs(*state.position) : milliseconds(0);
    lastAlign_ = clock_->now();
    // At position 95000 a paragraph starting at 80000 gives an offset of 15000;
    // effectivePosition() then returns 80000, which is that paragraph's start.
    offset_ = position - *cues_[index].start;
    // An alignment may come out at offset zero, which alone would not hide the banner.
    bannerDone_ = true;
    following_ = true;
    refresh();
    Q_EMIT notice(QStringLiteral("Transcript synced to this paragraph"), kSyncedNoticeMs);
}

} // namespace wavorly
