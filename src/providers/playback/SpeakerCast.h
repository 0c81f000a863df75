#pragma once
// A live station on a speaker: the cushion of relay segments before the first cast, the cast at a
// delay behind live ("hls-radio://" + the API base + "/api/radio/hls/<key>/at?back=N"), the server's
// record of the cast, the poll of the relay's live window, and a live pause (the speaker stops; the
// shown delay grows once a second until the resume casts again at that delay).

#include "models/RadioStation.h"
#include "providers/playback/PlaybackDependencies.h"
#include "providers/playback/PlaybackSession.h"

#include <QDateTime>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

namespace wavorly {

class HlsRelaySession;
class PlaybackHost;
class SpeakerLink;
class Timer;
struct CastSession;
struct OutputTarget;

namespace sonos {
class SonosSpeaker;
}

class SpeakerCast
{
public:
    static constexpr int kCushionSegments = 4;
    static constexpr std::chrono::seconds kCushionRetry{2};
    static constexpr std::chrono::seconds kCushionLimit{45};
    static constexpr std::chrono::seconds kPlaylistRequestLimit{5};
    static constexpr std::chrono::seconds kWindowPoll{8};
    static constexpr std::chrono::seconds kPausedTick{1};
    // The relay's live point, as the speaker's delay field counts it.
    static constexpr int kLiveBack = 18;

    // The relay window: the sum of the "#EXTINF:" durations (one that does not read as a number counts 0).
    static double playlistWindowSec(const QString &playlist);

    SpeakerCast(PlaybackHost &host, const AudioNotifierDependencies &deps, SpeakerLink &link,
                const HlsRelaySession &relay);
    ~SpeakerCast();

    // Until the relay playlist holds four segments, or 45 s; a start that is no longer current stops
    // asking at once.
    QCoro::Task<void> waitForCushion(PlaybackTicket ticket);
    // Casts the relay session at `back` and records the cast for `station` on the server. False when
    // `ticket` stopped being current meanwhile; failures reach the caller.
    QCoro::Task<bool> castAt(PlaybackTicket ticket, RadioStation station, int back);
    // What identifies our stream on the speaker, for a cast that is not the relay's.
    void setCastPath(const QString &path) { castPath_ = path; }
    std::optional<QString> castPath() const { return castPath_; }
    int castBack() const { return castBack_; }
    // Deletes the server's record; the path goes too.
    QCoro::Task<void> forget();
    // Forgets the cast here only: its record belongs to an account that is no longer signed in.
    void drop();
    // A cast left playing that this run takes over: its record is already on the server.
    void adopt(const CastSession &cast, const OutputTarget &target, int back);

    void startWindowPoll();
    void stopWindowPoll();

    // The speaker stood still for a live pause: note where it was.
    void pausedLive();
    bool isPausedLive() const { return pausedAt_.has_value(); }
    // Where a resume goes: the cast delay plus the time since the pause, and the shown delay plus it.
    struct Resume
    {
        int castBack;
        int shownBack;
    };
    std::optional<Resume> resumePoint() const;
    // A seek while paused moves the point the resume casts at; nothing reaches the speaker.
    void seekWhilePaused(int back);
    void clearPause();

    void dispose();

private:
    QCoro::Task<std::optional<QString>> fetchPlaylist(QString url);
    QCoro::Task<void> recordCast(PlaybackTicket ticket, RadioStation station, QString key);
    QCoro::Task<QString> sinkIdFor(sonos::SonosSpeaker *speaker, QString fallback);
    QCoro::Task<void> windowTick();
    void pausedTick();

    PlaybackHost &host_;
    const AudioNotifierDependencies &deps_;
    SpeakerLink &link_;
    const HlsRelaySession &relay_;

    int castBack_ = 0;
    std::optional<QString> castPath_;
    // The server's record: written for this station key and output.
    std::optional<QString> sinkId_;
    std::optional<QString> stationKey_;
    std::optional<QString> targetId_;
    bool windowBusy_ = false;
    std::optional<QDateTime> pausedAt_;
    std::optional<int> pausedCastBack_;
    std::optional<int> pausedShownBack_;
    std::unique_ptr<Timer> window_;
    std::unique_ptr<Timer> paused_;
};

} // namespace wavorly
