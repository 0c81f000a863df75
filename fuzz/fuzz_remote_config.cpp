// Feeds arbitrary bytes to the configuration document reader: only the lenient rules apply, nothing
// fails, and the cache form of whatever was read reads back to the same cache form.
#include "core/Json.h"
#include "models/RemoteConfig.h"

#include <QDateTime>
#include <cstddef>
#include <cstdint>

using namespace wavorly;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QJsonValue value;
    try {
        value = json::parseValue(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    } catch (const json::JsonError &) {
        return 0;
    }
    if (!value.isObject())
        return 0;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    const auto config = RemoteConfig::fromJson(value.toObject(), at);
    if (!config)
        return 0;
    for (const QString &name : Flags::all())
        config->flag(name);
    for (const QString &key : Copy::all())
        config->text(key);
    for (const QString &key : Links::all())
        if (!config->links.value(key).isEmpty() && !Links::isAllowed(config->link(key)))
            __builtin_trap();
    config->version.openableStoreUrlFor(QStringLiteral("linux"));
    updateSeverity(config->version, QStringLiteral("1.2.3"));
    config->isStale(at);
    describeJson(config->theme.toJson());
    describeJson(config->nav.toJson());
    const QByteArray cache = config->toJson().toJson();
    const auto again = RemoteConfig::fromJson(json::parseObject(cache), at);
    if (!again || again->toJson().toJson() != cache)
        __builtin_trap();
    return 0;
}
