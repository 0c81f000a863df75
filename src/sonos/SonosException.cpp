#include "sonos/SonosException.h"

namespace wavorly::sonos {

QString Error::text() const { return kind() + QStringLiteral(": ") + message(); }

} // namespace wavorly::sonos
