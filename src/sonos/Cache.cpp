#include "sonos/Cache.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace wavorly::sonos {

namespace {
QString jsonString(const QString &text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}
} // namespace

std::optional<ResponseMap> TimedCache::get(const QStringList &args, const KeywordArguments &kwargs)
{
    const QString key = makeKey(args, kwargs);
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return std::nullopt;
    if (it->expiry > now_())
        return it->value;
    entries_.erase(it);
    return std::nullopt;
}

void TimedCache::put(const ResponseMap &value, const QStringList &args, const KeywordArguments &kwargs)
{
    entries_.insert(makeKey(args, kwargs), CacheEntry{value, now_().addMSecs(defaultTimeToLive_.count())});
}

QString TimedCache::makeKey(const QStringList &args, const KeywordArguments &kwargs)
{
    // A later duplicate name wins, as in a map; then members by name in code-unit order.
    QMap<QString, QString> sorted;
    for (const auto &[name, value] : kwargs)
        sorted.insert(name, value);
    QString out = QStringLiteral("{\"args\":[");
    for (qsizetype i = 0; i < args.size(); ++i)
        out += (i ? QStringLiteral(",") : QString()) + jsonString(args[i]);
    out += QStringLiteral("],\"kwargs\":{");
    bool first = true;
    for (auto it = sorted.cbegin(); it != sorted.cend(); ++it) {
        out += (first ? QString() : QStringLiteral(",")) + jsonString(it.key()) + u':' + jsonString(it.value());
        first = false;
    }
    return out + QStringLiteral("}}");
}

namespace Cache {
std::unique_ptr<TimedCache> create() { return std::make_unique<TimedCache>(std::chrono::milliseconds(0)); }
} // namespace Cache

} // namespace wavorly::sonos
