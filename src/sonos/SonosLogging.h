#pragma once
// The library's named loggers. "Fine" and "finer" messages are debug messages, off unless a logging rule
// turns them on ("sonos.*.debug=true").

#include <QLoggingCategory>

namespace wavorly::sonos {
Q_DECLARE_LOGGING_CATEGORY(lcCore)
Q_DECLARE_LOGGING_CATEGORY(lcServices)
Q_DECLARE_LOGGING_CATEGORY(lcDiscovery)
Q_DECLARE_LOGGING_CATEGORY(lcZoneGroupState)
} // namespace wavorly::sonos
