#include "models/PlaceRef.h"

#include <QStringList>
#include <QUrl>

namespace wavorly {

namespace {
bool isUpperAscii(QChar c) { return c >= u'A' && c <= u'Z'; }
bool isDigitAscii(QChar c) { return c >= u'0' && c <= u'9'; }

// Two letters. Checked by hand: a regular expression's "$" would let a trailing newline through.
bool isCountryCode(const QString &code)
{
    return code.size() == 2 && isUpperAscii(code[0]) && isUpperAscii(code[1]);
}

// Two letters, "-", one to three letters or digits (DE-BY, US-CA, FR-75).
bool isRegionCode(const QString &code)
{
    if (code.size() < 4 || code.size() > 6 || !isCountryCode(code.left(2)) || code[2] != u'-')
        return false;
    for (qsizetype i = 3; i < code.size(); ++i)
        if (!isUpperAscii(code[i]) && !isDigitAscii(code[i]))
            return false;
    return true;
}

QString encodedSegment(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}
} // namespace

PlaceRef PlaceRef::child(const std::optional<QString> &childRegion, const std::optional<QString> &childCity) const
{
    return PlaceRef(cc, childRegion ? childRegion : region, childCity);
}

QList<std::pair<QString, QString>> PlaceRef::queryParams() const
{
    QList<std::pair<QString, QString>> params{{QStringLiteral("cc"), cc}};
    if (region)
        params.append({QStringLiteral("region"), *region});
    if (city)
        params.append({QStringLiteral("city"), *city});
    return params;
}

QString PlaceRef::toString() const
{
    const auto field = [](const std::optional<QString> &v) { return v ? *v : QStringLiteral("null"); };
    return QStringLiteral("PlaceRef(") + cc + QStringLiteral(", ") + field(region) + QStringLiteral(", ") +
           field(city) + u')';
}

QString PlaceRef::route() const
{
    QString out = QStringLiteral("/browse/") + encodedSegment(cc);
    if (region)
        out += u'/' + encodedSegment(*region);
    if (city)
        out += u'/' + encodedSegment(*city);
    return out;
}

std::optional<PlaceRef> PlaceRef::fromRoute(const QString &name)
{
    const QUrl url(name, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    // Split while still encoded so that an encoded "/" stays inside its segment.
    QString path = url.path(QUrl::FullyEncoded);
    if (path.startsWith(u'/'))
        path.remove(0, 1);
    if (path.isEmpty())
        return std::nullopt;
    QStringList segments = path.split(u'/');
    for (QString &segment : segments) {
        segment = QUrl::fromPercentEncoding(segment.toLatin1());
        // "/browse/DE/" and "/browse//x" name nothing.
        if (segment.isEmpty())
            return std::nullopt;
    }
    if (segments.size() < 2 || segments.size() > 4 || segments[0] != u"browse")
        return std::nullopt;

    PlaceRef place;
    place.cc = segments[1].toUpper();
    if (!isCountryCode(place.cc))
        return std::nullopt;
    if (segments.size() >= 3) {
        const QString region = segments[2].toUpper();
        if (region != none && !isRegionCode(region))
            return std::nullopt;
        place.region = region;
    }
    if (segments.size() == 4)
        place.city = segments[3];
    return place;
}

size_t qHash(const PlaceRef &place, size_t seed) noexcept
{
    return qHashMulti(seed, place.cc, place.region.value_or(QString()), place.region.has_value(),
                      place.city.value_or(QString()), place.city.has_value());
}

} // namespace wavorly
