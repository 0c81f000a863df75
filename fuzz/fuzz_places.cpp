// Feeds arbitrary bytes to the place readers: browse routes (from links and the address bar) and the
// server's place tree. A route that reads as a place must lead back to the same place.
#include "core/Json.h"
#include "models/PlaceNode.h"
#include "models/PlaceRef.h"

#include <QJsonDocument>
#include <cstddef>
#include <cstdint>

using namespace wavorly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString route = QString::fromUtf8(bytes);
    if (const auto place = PlaceRef::fromRoute(route)) {
        const auto again = PlaceRef::fromRoute(place->route());
        if (!again || !(*again == *place)) __builtin_trap();
    }
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        try {
            PlaceNode::fromJson(document.object());
        } catch (const json::JsonError &) {
        }
        try {
            PlaceChild::fromJson(document.object());
        } catch (const json::JsonError &) {
        }
    }
    return 0;
}
