#pragma once
// The outputs the app can play on (this device first), the chosen one, and whether a search runs.

#include "providers/playback/OutputTarget.h"

#include <QList>
#include <QMetaType>
#include <optional>

namespace wavorly {

struct SonosState
{
    Q_GADGET
    Q_PROPERTY(QList<wavorly::OutputTarget> speakers MEMBER speakers CONSTANT)
    Q_PROPERTY(wavorly::OutputTarget activeTarget MEMBER activeTarget CONSTANT)
    Q_PROPERTY(bool isDiscovering MEMBER isDiscovering CONSTANT)

public:
    QList<OutputTarget> speakers{OutputTarget::local()};
    OutputTarget activeTarget = OutputTarget::local();
    bool isDiscovering = false;

    // Each given value replaces its field; the active target cannot be cleared through it.
    SonosState copyWith(std::optional<QList<OutputTarget>> speakers = std::nullopt,
                        std::optional<OutputTarget> activeTarget = std::nullopt,
                        std::optional<bool> isDiscovering = std::nullopt) const;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::SonosState)
