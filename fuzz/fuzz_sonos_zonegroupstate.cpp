// Zone group state payloads: reading may fail only with the library's errors; a payload that was applied
// is recognised as a duplicate the second time; a failed one leaves the previous topology whole.
#include "sonos/SonosException.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/ZoneGroupState.h"

#include <cstddef>
#include <cstdint>

using namespace wavorly::sonos;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    ZoneGroupState state;
    const QString normalized = ZoneGroupState::normalize(text);
    if (ZoneGroupState::normalize(normalized) != normalized)
        __builtin_trap();
    try {
        state.processPayload(text, QStringLiteral("fuzz"));
    } catch (const Error &) {
        if (!state.groups().isEmpty() || !state.allZones().isEmpty() || state.lastPayload())
            __builtin_trap();
        return 0;
    }
    const auto groups = state.groups();
    const int processed = state.processedCount();
    state.processPayload(text, QStringLiteral("fuzz"));
    if (state.processedCount() != processed || state.groups() != groups)
        __builtin_trap();
    for (const ZoneGroup &group : groups) {
        if (!group.contains(group.coordinator) || !state.allZones().contains(group.coordinator))
            __builtin_trap();
        group.toString();
    }
    for (SonosSpeaker *speaker : state.visibleZones())
        if (!state.allZones().contains(speaker))
            __builtin_trap();
    return 0;
}
