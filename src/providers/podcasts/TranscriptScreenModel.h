#pragma once
// The rules of the transcript screen: which reference it shows, whether the episode is the player's,
// the paragraph being heard under the user's timing offset, following it, seeking on a tap, aligning the
// timing on a long press, the inserted-advertisement banner and the screen's texts. The offset lives as
// long as the model, so a screen opened again starts at zero.

#include "core/Clock.h"
#include "models/PodcastEpisode.h"
#include "models/TranscriptCue.h"
#include "providers/playback/AudioNotifier.h"
#include "providers/playback/PlayerState.h"
#include "providers/podcasts/TranscriptCues.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

// "01:05" under an hour, "1:02:05" from one hour on.
QString transcriptStartText(std::chrono::milliseconds start);
// The speaker (when not empty) and the start time joined by " · "; empty when both are missing.
QString transcriptLabel(const TranscriptCue &cue);
// The last paragraph with a start at or before `position`, skipping untimed ones; -1 when none.
int activeParagraph(const QList<TranscriptCue> &cues, std::chrono::milliseconds position);
// The audio runs more than 20 whole seconds longer than the episode says: likely inserted ads.
bool likelyHasInsertedAds(std::optional<qint64> episodeDurationSeconds, std::optional<Seconds> playerDuration);

class TranscriptScreenModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::AudioNotifier *audio READ audio WRITE setAudio NOTIFY inputsChanged)
    Q_PROPERTY(wavorly::TranscriptCuesProvider *cueSource READ cueSource WRITE setCueSource NOTIFY inputsChanged)
    Q_PROPERTY(QVariant episode READ episodeVariant WRITE setEpisode NOTIFY inputsChanged)

    Q_PROPERTY(QString title READ title NOTIFY inputsChanged)
    // "none" (no usable reference), "loading", "failed", "empty" or "ready".
    Q_PROPERTY(QString area READ area NOTIFY cuesChanged)
    Q_PROPERTY(QString message READ message NOTIFY cuesChanged)
    // [{text, label, timed}] in the transcript's order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY cuesChanged)
    Q_PROPERTY(bool current READ current NOTIFY changed)
    Q_PROPERTY(bool following READ following NOTIFY changed)
    Q_PROPERTY(int activeIndex READ activeIndex NOTIFY changed)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY changed)
    Q_PROPERTY(bool followShown READ followShown NOTIFY changed)
    Q_PROPERTY(double offsetSeconds READ offsetSeconds NOTIFY changed)

    Q_PROPERTY(QString retryText READ retryText CONSTANT)
    Q_PROPERTY(QString bannerText READ bannerText CONSTANT)
    Q_PROPERTY(QString dismissText READ dismissText CONSTANT)
    Q_PROPERTY(QString followText READ followText CONSTANT)

public:
    static constexpr std::chrono::milliseconds kTapAfterAlign{1000};
    static constexpr int kSyncedNoticeMs = 2000;

    // What the model reads of the player and asks of it; setAudio() fills both from the holder.
    struct Player
    {
        std::function<PlayerState()> state;
        std::function<QCoro::Task<void>(Seconds)> seek;
    };

    explicit TranscriptScreenModel(QObject *parent = nullptr);
    ~TranscriptScreenModel() override;

    AudioNotifier *audio() const { return audio_; }
    void setAudio(AudioNotifier *audio);
    // For tests and callers without a holder: call refresh() after each change of the state.
    void setPlayer(Player player);
    void setClock(std::shared_ptr<Clock> clock) { clock_ = std::move(clock); }
    TranscriptCuesProvider *cueSource() const { return cueSource_; }
    void setCueSource(TranscriptCuesProvider *source);
    QVariant episodeVariant() const { return QVariant::fromValue(episode_); }
    void setEpisode(const QVariant &episode);
    void setEpisode(const PodcastEpisode &episode);

    QString title() const;
    QString area() const;
    QString message() const;
    QVariantList rows() const { return rows_; }
    // Read afresh from the player: it holds this episode, whether loading, playing or paused.
    bool current() const;
    bool following() const { return following_; }
    int activeIndex() const { return lastActive_; }
    bool bannerShown() const;
    bool followShown() const { return !following_ && current(); }
    double offsetSeconds() const { return offset_.count() / 1000.0; }
    std::chrono::milliseconds offset() const { return offset_; }
    // The player's position less the offset; zero (less the offset) when the episode is not current.
    std::chrono::milliseconds effectivePosition() const;
    const QList<TranscriptCue> &paragraphs() const { return cues_; }

    static QString retryText() { return QStringLiteral("Retry"); }
    static QString bannerText();
    static QString dismissText() { return QStringLiteral("Dismiss"); }
    static QString followText() { return QStringLiteral("Follow"); }

    // Reads the player again: the highlight, the banner and the Follow button follow it.
    void refresh();
    // A drag or wheel scroll the user started.
    Q_INVOKABLE void userScrolled();
    // The Follow button.
    Q_INVOKABLE void follow();
    Q_INVOKABLE void dismissBanner();
    // Fetches the reference's paragraphs again.
    Q_INVOKABLE void retry();
    // A tap on a paragraph; the seek ends before following is set again.
    QCoro::Task<void> seekTo(int index);
    Q_INVOKABLE void tap(int index);
    // A long press or right click on a paragraph.
    Q_INVOKABLE void align(int index);

Q_SIGNALS:
    void inputsChanged();
    void cuesChanged();
    void changed();
    // Scroll the row into view; only sent while following.
    void scrollRequested(int index);
    void notice(const QString &text, int durationMs);

private:
    void rewatch();
    void readCues();
    void setFollowing(bool following);
    bool actionable(int index) const;
    PlayerState playerState() const;

    QPointer<AudioNotifier> audio_;
    QMetaObject::Connection audioConnection_;
    Player player_;
    std::shared_ptr<Clock> clock_;
    QPointer<TranscriptCuesProvider> cueSource_;
    PodcastEpisode episode_;
    std::optional<TranscriptRef> ref_;
    FamilyWatch *watch_ = nullptr;
    QMetaObject::Connection entryConnection_;
    QPointer<TranscriptCuesEntry> entry_;
    QList<TranscriptCue> cues_;
    bool anyTimed_ = false;
    QVariantList rows_;

    bool following_ = true;
    std::chrono::milliseconds offset_{0};
    bool bannerDone_ = false;
    int lastActive_ = -1;
    std::optional<QDateTime> lastAlign_;
    // The last state published, so that changed() goes out only on a difference.
    struct Shown
    {
        bool current = false, following = true, banner = false, followButton = false;
        int active = -1;
        qint64 offsetMs = 0;
        bool operator==(const Shown &) const = default;
    };
    Shown shown_;
};

} // namespace wavorly
