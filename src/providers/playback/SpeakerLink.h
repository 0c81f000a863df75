#pragma once
// Commands to the chosen speaker: transport commands and starts go to its group's coordinator, volume
// reads to the speaker itself. Every wait is limited, and a start that stopped being current sends
// nothing more.

#include "providers/playback/PlaybackSession.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;
class PlaybackHost;

namespace sonos {
class SonosSpeaker;
}

class SpeakerLink
{
public:
    static constexpr std::chrono::seconds kTransportLimit{4};
    static constexpr std::chrono::seconds kReadLimit{2};
    static constexpr std::chrono::milliseconds kPauseVerifyDelay{350};
    static constexpr int kPauseRounds = 4;

    using Command = std::function<QCoro::Task<void>(sonos::SonosSpeaker &)>;

    SpeakerLink(PlaybackHost &host, std::shared_ptr<Clock> clock);

    // The chosen speaker's group coordinator; the speaker itself when the group cannot be read.
    QCoro::Task<sonos::SonosSpeaker *> transportSpeaker();
    // False when no speaker is chosen, the holder went away or the command failed.
    QCoro::Task<bool> transport(Command command);
    // The chosen speaker's level as 0..1; none when it cannot be read in time.
    QCoro::Task<std::optional<double>> readVolume(sonos::SonosSpeaker *speaker);
    // Takes the chosen speaker's level into the state.
    QCoro::Task<void> adoptVolume();
    // Hands `uri` to the transport speaker and then tells it to play, each under the speaker's own
    // request limit, and takes over the chosen speaker's level. False when `ticket` stopped being
    // current meanwhile: such a start never sends Play. Failures reach the caller.
    QCoro::Task<bool> start(PlaybackTicket ticket, bool forceRadio, QString uri, QString title);
    // Pause, then ask until the speaker says it stands (four rounds, 350 ms apart).
    QCoro::Task<bool> pauseVerified();
    // A speaker's "current_transport_state" (PLAYING, PAUSED_PLAYBACK, STOPPED, ...) within the read
    // limit; a failure reaches the caller.
    static QCoro::Task<QString> transportStateOf(sonos::SonosSpeaker *speaker, std::shared_ptr<Clock> clock);
    // The speaker plays something other than our stream (`castPath` is what identifies it).
    QCoro::Task<bool> hijacked(QString castPath);

    QCoro::Task<void> nap(std::chrono::milliseconds delay) { return naps_.nap(delay); }
    // Cuts every nap short.
    void dispose() { naps_.wakeAll(); }

private:
    PlaybackHost &host_;
    std::shared_ptr<Clock> clock_;
    Naps naps_;
};

} // namespace wavorly
