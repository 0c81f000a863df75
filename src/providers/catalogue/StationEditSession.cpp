#include "providers/catalogue/StationEditSession.h"

#include "core/Async.h"
#include "providers/catalogue/MyStationsNotifier.h"

#include <QUuid>

namespace wavorly {

StationEditSession::Fields StationEditSession::Fields::fromMap(const QVariantMap &map)
{
    Fields f;
    f.name = map.value(QStringLiteral("name")).toString();
    f.url = map.value(QStringLiteral("url")).toString();
    f.favicon = map.value(QStringLiteral("favicon")).toString();
    f.homepage = map.value(QStringLiteral("homepage")).toString();
    f.country = map.value(QStringLiteral("country")).toString();
    f.countryCode = map.value(QStringLiteral("countryCode")).toString();
    f.tags = map.value(QStringLiteral("tags")).toString();
    f.codec = map.value(QStringLiteral("codec")).toString();
    f.bitrate = map.value(QStringLiteral("bitrate")).toString();
    f.description = map.value(QStringLiteral("description")).toString();
    return f;
}

StationEditSession::StationEditSession(MyStationsNotifier *stations, std::optional<RadioStation> original,
                                       QObject *parent)
    : QObject(parent), stations_(stations), original_(std::move(original)),
      stationId_(original_ ? original_->stationUuid : QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

qint64 StationEditSession::parseBitrate(const QString &text)
{
    const QString t = text.trimmed();
    for (const QChar c : t)
        if (c < u'0' || c > u'9')
            return 0;
    bool ok = false;
    const qint64 value = t.toLongLong(&ok, 10);
    return ok ? value : 0;
}

RadioStation StationEditSession::build(const Fields &fields) const
{
    const QString url = fields.url.trimmed();
    if (original_) {
        RadioStation::Changes c;
        c.name = fields.name.trimmed();
        c.url = url;
        c.urlResolved = url;
        c.favicon = fields.favicon.trimmed();
        c.homepage = fields.homepage.trimmed();
        c.country = fields.country.trimmed();
        c.countryCode = fields.countryCode.trimmed();
        c.tags = fields.tags.trimmed();
        c.codec = fields.codec.trimmed();
        c.bitrate = parseBitrate(fields.bitrate);
        c.description = fields.description.trimmed();
        return original_->copyWith(c);
    }
    RadioStation s;
    s.stationUuid = stationId_;
    s.name = fields.name.trimmed();
    s.url = url;
    s.favicon = fields.favicon.trimmed();
    s.homepage = fields.homepage.trimmed();
    s.country = fields.country.trimmed();
    s.countryCode = fields.countryCode.trimmed();
    s.tags = fields.tags.trimmed();
    s.codec = fields.codec.trimmed();
    s.bitrate = parseBitrate(fields.bitrate);
    s.description = fields.description.trimmed();
    return s;
}

QCoro::Task<void> StationEditSession::save(Fields fields)
{
    if (!stations_)
        throw WavorlyException(QStringLiteral("The station list is gone"));
    const RadioStation station = build(fields);
    MyStationsNotifier *stations = stations_;
    auto pending = editing() ? stations->update(station) : stations->add(station);
    co_await std::move(pending);
}

void StationEditSession::submit(const QVariantMap &fields)
{
    if (saving_)
        return;
    detach(runSubmit(Fields::fromMap(fields)), QStringLiteral("station save"));
}

QCoro::Task<void> StationEditSession::runSubmit(Fields fields)
{
    const QPointer<StationEditSession> self(this);
    setSaving(true);
    QString message;
    bool signIn = false;
    try {
        auto pending = save(std::move(fields));
        co_await std::move(pending);
    } catch (const SignInRequired &e) {
        message = QStringLiteral("Save failed: ") + e.text();
        signIn = true;
    } catch (const std::exception &e) {
        message = QStringLiteral("Save failed: ") + errorText(e);
    }
    if (!self)
        co_return;
    setSaving(false);
    if (message.isEmpty())
        Q_EMIT saved();
    else
        Q_EMIT saveFailed(message, signIn);
}

void StationEditSession::setSaving(bool saving)
{
    if (std::exchange(saving_, saving) != saving)
        Q_EMIT savingChanged();
}

} // namespace wavorly
