#pragma once
// The per-service response cache. Its time-to-live is zero, so in practice nothing is ever answered from
// it; it is kept because the request path consults it.

#include <QDateTime>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace wavorly::sonos {

using ResponseMap = QMap<QString, QString>;
using KeywordArguments = QList<std::pair<QString, QString>>;

struct CacheEntry
{
    ResponseMap value;
    QDateTime expiry; // local wall-clock time
};

class BaseCache
{
public:
    virtual ~BaseCache() = default;
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    qsizetype size() const { return entries_.size(); }

protected:
    QHash<QString, CacheEntry> entries_;
    bool enabled_ = true;
};

class TimedCache : public BaseCache
{
public:
    explicit TimedCache(std::chrono::milliseconds defaultTimeToLive) : defaultTimeToLive_(defaultTimeToLive) {}

    std::chrono::milliseconds defaultTimeToLive() const { return defaultTimeToLive_; }
    std::optional<ResponseMap> get(const QStringList &args, const KeywordArguments &kwargs);
    void put(const ResponseMap &value, const QStringList &args, const KeywordArguments &kwargs);
    // JSON of {"args": [...], "kwargs": {...}} with the keyword members sorted by name.
    static QString makeKey(const QStringList &args, const KeywordArguments &kwargs);

    // Tests move time by hand.
    void setClock(std::function<QDateTime()> now) { now_ = std::move(now); }

private:
    std::chrono::milliseconds defaultTimeToLive_;
    std::function<QDateTime()> now_ = [] { return QDateTime::currentDateTime(); };
};

namespace Cache {
// The cache every service gets: time-to-live zero.
std::unique_ptr<TimedCache> create();
} // namespace Cache

} // namespace wavorly::sonos
