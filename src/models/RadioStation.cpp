#include "models/RadioStation.h"

#include <QSet>

namespace wavorly {

RadioStation RadioStation::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("RadioStation"));
    RadioStation s;
    s.stationUuid = r.text(QStringLiteral("stationuuid"));
    s.name = r.text(QStringLiteral("name"));
    s.url = r.text(QStringLiteral("url"));
    s.urlResolved = r.text(QStringLiteral("url_resolved"));
    s.favicon = r.text(QStringLiteral("favicon"));
    s.homepage = r.text(QStringLiteral("homepage"));
    s.country = r.text(QStringLiteral("country"));
    s.countryCode = r.text(QStringLiteral("countrycode"));
    s.city = r.text(QStringLiteral("city"));
    s.region = r.text(QStringLiteral("region"));
    s.isoCode = r.text(QStringLiteral("iso_3166_2"));
    s.tags = r.text(QStringLiteral("tags"));
    s.codec = r.text(QStringLiteral("codec"));
    s.bitrate = r.integer(QStringLiteral("bitrate"));
    s.description = r.text(QStringLiteral("description"));
    s.version = r.optionalText(QStringLiteral("version"));
    return s;
}

json::Value RadioStation::toJson() const
{
    return json::Object()
        .add(QStringLiteral("stationuuid"), stationUuid)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("url"), url)
        .add(QStringLiteral("url_resolved"), urlResolved)
        .add(QStringLiteral("favicon"), favicon)
        .add(QStringLiteral("homepage"), homepage)
        .add(QStringLiteral("country"), country)
        .add(QStringLiteral("countrycode"), countryCode)
        .addIf(!city.isEmpty(), QStringLiteral("city"), city)
        .addIf(!region.isEmpty(), QStringLiteral("region"), region)
        .addIf(!isoCode.isEmpty(), QStringLiteral("iso_3166_2"), isoCode)
        .add(QStringLiteral("tags"), tags)
        .add(QStringLiteral("codec"), codec)
        .add(QStringLiteral("bitrate"), bitrate)
        .add(QStringLiteral("description"), description)
        .addIf(version.has_value(), QStringLiteral("version"), version)
        .value();
}

QString RadioStation::playUrl() const
{
    return urlResolved.isEmpty() ? url : urlResolved;
}

std::optional<QUrl> RadioStation::homepageUri() const
{
    QString text = homepage.trimmed();
    if (text.isEmpty()) return std::nullopt;
    if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("https://"));
    // Tolerant: directory records carry working homepages with characters a strict parse refuses
    // (braces in a query, "||" in a path); the tolerant parse percent-encodes them.
    const QUrl uri(text, QUrl::TolerantMode);
    if (!uri.isValid() || uri.host().isEmpty()) return std::nullopt;
    if (uri.scheme() != QStringLiteral("http") && uri.scheme() != QStringLiteral("https"))
        return std::nullopt;
    return uri;
}

QString RadioStation::homepageLabel() const
{
    const auto uri = homepageUri();
    if (!uri) return {};
    const QString host = uri->host();
    return host.startsWith(QStringLiteral("www.")) ? host.mid(4) : host;
}

QString RadioStation::placeLabelOmitting(const QStringList &names) const
{
    QSet<QString> omitted;
    for (const QString &n : names)
        omitted.insert(n.trimmed().toLower());

    QStringList parts;
    for (const QString &raw : {city, region, country}) {
        const QString part = raw.trimmed();
        if (part.isEmpty() || omitted.contains(part.toLower())) continue;
        if (parts.contains(part, Qt::CaseInsensitive)) continue;
        parts.append(part);
    }
    return parts.join(QStringLiteral(", "));
}

QStringList RadioStation::tagList() const
{
    QStringList out;
    for (const QString &piece : tags.split(u',')) {
        const QString tag = piece.trimmed();
        if (!tag.isEmpty()) out.append(tag);
    }
    return out;
}

RadioStation RadioStation::copyWith(const Changes &c) const
{
    RadioStation s = *this;
    s.name = c.name.value_or(name);
    s.url = c.url.value_or(url);
    s.urlResolved = c.urlResolved.value_or(urlResolved);
    s.favicon = c.favicon.value_or(favicon);
    s.homepage = c.homepage.value_or(homepage);
    s.country = c.country.value_or(country);
    s.countryCode = c.countryCode.value_or(countryCode);
    s.tags = c.tags.value_or(tags);
    s.codec = c.codec.value_or(codec);
    s.bitrate = c.bitrate.value_or(bitrate);
    s.description = c.description.value_or(description);
    return s;
}

} // namespace wavorly
