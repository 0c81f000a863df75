/*
 * Defines the four log categories once for the program, with info as the lowest level shown by
 * default.
 */
#include "sonos/SonosLogging.h"

namespace wavorly::sonos {
Q_LOGGING_CATEGORY(lcCore, "sonos.core", QtInfoMsg)
Q_LOGGING_CATEGORY(lcServices, "sonos.services", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDiscovery, "sonos.discovery", QtInfoMsg)
Q_LOGGING_CATEGORY(lcZoneGroupState, "sonos.zonegroupstate", QtInfoMsg)
} // namespace wavorly::sonos
