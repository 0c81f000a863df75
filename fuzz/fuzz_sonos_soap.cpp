// SOAP answers and faults from a speaker: the answer reader and the fault reader may only fail with the
// library's own errors, and the illegal-character filter is idempotent.
#include "sonos/Service.h"
#include "sonos/SonosException.h"
#include "sonos/Xml.h"

#include <cstddef>
#include <cstdint>

using namespace wavorly::sonos;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &text : {QString::fromUtf8(bytes), QString::fromLatin1(bytes)}) {
        try {
            Service::unwrapArguments(text);
        } catch (const Error &) {
        }
        try {
            Service::handleUpnpError(text);
        } catch (const SonosException &) {
            // the only way out: a UPnP fault or an unknown answer
        }
        const QString filtered = filterIllegalXmlChars(text);
        if (filterIllegalXmlChars(filtered) != filtered)
            __builtin_trap();
        prettify(text);
    }
    return 0;
}
