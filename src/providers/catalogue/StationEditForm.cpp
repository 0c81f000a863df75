#include "providers/catalogue/StationEditForm.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "providers/catalogue/MyStationsNotifier.h"
#include "providers/catalogue/StationEditSession.h"
#include "services/MyStationsApi.h"

#include <QVariantMap>

namespace wavorly {

namespace {
qint64 bitrateOf(const QJsonObject &stream)
{
    const QJsonValue v = stream.value(QStringLiteral("bitrate"));
    if (v.isString())
        return StationEditSession::parseBitrate(v.toString());
    return v.isDouble() ? qint64(v.toDouble()) : 0;
}
} // namespace

StationEditForm::StationEditForm(StationEditingDependencies deps, std::optional<RadioStation> original, QObject *parent)
    : QObject(parent), deps_(std::move(deps)), original_(std::move(original))
{
    session_ = new StationEditSession(deps_.stations, original_, this);
    connect(session_, &StationEditSession::savingChanged, this, &StationEditForm::savingChanged);
    connect(session_, &StationEditSession::saved, this, &StationEditForm::saved);
    connect(session_, &StationEditSession::saveFailed, this,
            [this](const QString &message, bool) { Q_EMIT notice(message, 0); });
    // The button follows the website text.
    connect(this, &StationEditForm::fieldsChanged, this, &StationEditForm::discoveringChanged);
    if (original_) {
        const RadioStation &s = *original_;
        homepage_ = s.homepage;
        name_ = s.name;
        url_ = s.url;
        favicon_ = s.favicon;
        tags_ = s.tags;
        description_ = s.description;
        country_ = s.country;
        countryCode_ = s.countryCode;
        codec_ = s.codec;
        bitrate_ = s.bitrate >= 1 ? QString::number(s.bitrate) : QString();
    }
    opened_ = fields();
}

bool StationEditForm::edited() const { return fields() != opened_; }

bool StationEditForm::saving() const { return session_ && session_->saving(); }

bool StationEditForm::validate()
{
    const QString required = QStringLiteral("Required");
    nameError_ = name_.trimmed().isEmpty() ? required : QString();
    urlError_ = url_.trimmed().isEmpty() ? required : QString();
    Q_EMIT errorsChanged();
    return nameError_.isEmpty() && urlError_.isEmpty();
}

QVariantMap StationEditForm::fields() const
{
    return {{QStringLiteral("name"), name_},         {QStringLiteral("url"), url_},
            {QStringLiteral("favicon"), favicon_},   {QStringLiteral("homepage"), homepage_},
            {QStringLiteral("country"), country_},   {QStringLiteral("countryCode"), countryCode_},
            {QStringLiteral("tags"), tags_},         {QStringLiteral("codec"), codec_},
            {QStringLiteral("bitrate"), bitrate_},   {QStringLiteral("description"), description_}};
}

void StationEditForm::save()
{
    if (saving() || !validate())
        return;
    session_->submit(fields());
}

void StationEditForm::setDiscovering(bool value)
{
    if (std::exchange(discovering_, value) != value)
        Q_EMIT discoveringChanged();
}

void StationEditForm::discover()
{
    const QString website = homepage_.trimmed();
    if (website.isEmpty() || discovering_)
        return;
    setDiscovering(true);
    detach(runDiscovery(website), QStringLiteral("stream discovery"));
}

QCoro::Task<void> StationEditForm::runDiscovery(QString website)
{
    const QPointer<StationEditForm> self(this);
    QString failure;
    QJsonObject answer;
    try {
        const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
        if (!token || !deps_.api)
            throw ApiException(QStringLiteral("Not signed in"));
        const std::shared_ptr<MyStationsApi> api = deps_.api();
        auto pending = api->discoverStream(token, website);
        answer = co_await std::move(pending);
    } catch (const std::exception &e) {
        failure = QStringLiteral("Discovery failed: ") + errorText(e);
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        Q_EMIT notice(failure, 0);
        setDiscovering(false);
        co_return;
    }
    const QJsonValue streamsValue = answer.value(QStringLiteral("streams"));
    const QJsonValue metadataValue = answer.value(QStringLiteral("metadata"));
    if ((!streamsValue.isUndefined() && !streamsValue.isNull() && !streamsValue.isArray()) ||
        (!metadataValue.isUndefined() && !metadataValue.isNull() && !metadataValue.isObject())) {
        Q_EMIT notice(QStringLiteral("Discovery failed: FormatException: unexpected answer"), 0);
        setDiscovering(false);
        co_return;
    }
    const QJsonArray streams = streamsValue.toArray();
    for (const QJsonValue &s : streams) {
        if (!s.isObject()) {
            Q_EMIT notice(QStringLiteral("Discovery failed: FormatException: unexpected answer"), 0);
            setDiscovering(false);
            co_return;
        }
    }
    applyMetadata(metadataValue.toObject());
    if (streams.isEmpty()) {
        Q_EMIT notice(QStringLiteral("No streams found"), 4000);
        setDiscovering(false);
    } else if (streams.size() == 1) {
        applyStream(streams.first().toObject());
        setDiscovering(false);
    } else {
        // Discovering lasts until the user has chosen.
        pendingStreams_ = streams;
        Q_EMIT chooseStream(pickerRows(streams));
    }
}

void StationEditForm::pickStream(int index)
{
    if (pendingStreams_.isEmpty())
        return;
    const QJsonArray streams = std::exchange(pendingStreams_, {});
    if (index >= 0 && index < streams.size())
        applyStream(streams.at(index).toObject());
    setDiscovering(false);
}

void StationEditForm::applyMetadata(const QJsonObject &metadata)
{
    const QString name = metadata.value(QStringLiteral("name")).toString();
    const QString favicon = metadata.value(QStringLiteral("favicon")).toString();
    // What the user typed stays.
    if (!name.isEmpty() && name_.isEmpty())
        name_ = name;
    if (!favicon.isEmpty() && favicon_.isEmpty())
        favicon_ = favicon;
    Q_EMIT fieldsChanged();
}

void StationEditForm::applyStream(const QJsonObject &stream)
{
    if (stream.contains(QStringLiteral("url")))
        url_ = stream.value(QStringLiteral("url")).toString();
    const QString codec = stream.value(QStringLiteral("codec")).toString();
    if (!codec.isEmpty())
        codec_ = codec;
    if (const qint64 bitrate = bitrateOf(stream); bitrate != 0)
        bitrate_ = QString::number(bitrate);
    Q_EMIT fieldsChanged();
}

QVariantList StationEditForm::pickerRows(const QJsonArray &streams)
{
    QVariantList out;
    for (const QJsonValue &v : streams) {
        const QJsonObject s = v.toObject();
        const qint64 bitrate = bitrateOf(s);
        out << QVariantMap{{QStringLiteral("title"), s.value(QStringLiteral("type")).toString().toUpper()},
                           {QStringLiteral("subtitle"), s.value(QStringLiteral("url")).toString()},
                           {QStringLiteral("trailing"), bitrate != 0 ? QString::number(bitrate) + QStringLiteral("kbps")
                                                                     : QString()}};
    }
    return out;
}

StationEditForm *StationEditing::begin(const QVariant &station, QObject *owner)
{
    std::optional<RadioStation> original;
    if (station.canConvert<RadioStation>() && station.metaType() == QMetaType::fromType<RadioStation>())
        original = station.value<RadioStation>();
    return new StationEditForm(deps_, std::move(original), owner);
}

} // namespace wavorly
