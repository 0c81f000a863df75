/*
 * Provides the one shared target for this device, built on the first call and marked local by its
 * null speaker.
 */
#include "providers/playback/OutputTarget.h"

namespace wavorly {

const OutputTarget &OutputTarget::local()
{
    static const OutputTarget target{QStringLiteral("local"), QStringLiteral("This device"), nullptr};
    return target;
}

} // namespace wavorly
