#pragma once
// What the playback holder offers its collaborators: the one state, the start in force and the chosen
// speaker. Each collaborator owns its own fields and timers and writes the state only through this.

#include "providers/playback/PlaybackSession.h"
#include "providers/playback/PlayerState.h"

namespace wavorly {

namespace sonos {
class SonosSpeaker;
}

class PlaybackHost
{
public:
    virtual const PlayerState &state() const = 0;
    virtual void update(const PlayerState::Changes &changes) = 0;
    virtual void setState(PlayerState next) = 0;
    // The start in force now.
    virtual PlaybackTicket ticket() const = 0;
    // The chosen speaker; none while this device plays.
    virtual sonos::SonosSpeaker *speaker() const = 0;
    // "Could not reach <speaker> - it may still be playing."
    virtual QString speakerUnreachable() const = 0;

    bool onSpeaker() const { return speaker() != nullptr; }
    bool liveRadio() const
    {
        const PlayerState &s = state();
        return s.station && !s.recording && !s.episode;
    }

protected:
    ~PlaybackHost() = default;
};

} // namespace wavorly
