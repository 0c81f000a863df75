#include "providers/playback/SonosState.h"

namespace wavorly {

SonosState SonosState::copyWith(std::optional<QList<OutputTarget>> nextSpeakers, std::optional<OutputTarget> nextActive,
                                std::optional<bool> nextDiscovering) const
{
    SonosState next = *this;
    if (nextSpeakers)
        next.speakers = std::move(*nextSpeakers);
    if (nextActive)
        next.activeTarget = std::move(*nextActive);
    if (nextDiscovering)
        next.isDiscovering = *nextDiscovering;
    return next;
}

} // namespace wavorly
