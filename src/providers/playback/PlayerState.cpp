/*
 * Builds changed snapshots of the player state and derives a few answers from them. Since
 * copyWith() works on a copy, the snapshot it is called on stays as it was.
 */
#include "providers/playback/PlayerState.h"

#include <QMetaEnum>

namespace wavorly {

QString playStatusText(PlayStatus status)
{
    return QStringLiteral("PlayStatus.") +
           QString::fromLatin1(QMetaEnum::fromType<PlayStatus>().valueToKey(int(status)));
}

PlayerState PlayerState::copyWith(const Changes &c) const
{
    PlayerState next = *this;
    if (c.status) next.status = *c.status;
    if (c.volume) next.volume = *c.volume;
    if (c.speed) next.speed = *c.speed;
    // For the optional fields an empty change means "keep", so a title, position or duration can
    // be replaced here but not emptied.
    if (c.streamTitle) next.streamTitle = c.streamTitle;
    if (c.position) next.position = c.position;
    if (c.duration) next.duration = c.duration;
    if (c.errorNotice) next.errorNotice = c.errorNotice;
    if (c.liveSeekable) next.liveSeekable = *c.liveSeekable;
    if (c.sonosDvrActive) next.sonosDvrActive = *c.sonosDvrActive;
    if (c.sonosDvrBackSec) next.sonosDvrBackSec = *c.sonosDvrBackSec;
    if (c.sonosDvrWindowSec) next.sonosDvrWindowSec = *c.sonosDvrWindowSec;
    if (c.sleepTimerEndsAt) next.sleepTimerEndsAt = c.sleepTimerEndsAt;
    if (c.sleepAtEndOfEpisode) next.sleepAtEndOfEpisode = *c.sleepAtEndOfEpisode;
    // The clear flags run after the values, which is what makes them win.
    if (c.clearErrorNotice) next.errorNotice.reset();
    if (c.clearTakeoverNotice) next.takeoverNotice.reset();
    if (c.clearSleepTimer) {
        next.sleepTimerEndsAt.reset();
        next.sleepAtEndOfEpisode = false;
    }
    return next;
}

bool PlayerState::liveDvrAvailable() const
{
    // The fraction is dropped before comparing: 19.9 s counts as 19 and is too short, 20.0 s is
    // enough.
    return station && !recording && !episode && duration && qint64(duration->count()) > 19;
}

} // namespace wavorly
