/*
 * Writes UPnP metadata as compact XML text. toDidlString puts the root element and its namespace
 * declarations into a DidlBuilder, has each item append itself through toElement, and returns the
 * gathered string. The builder only appends, so whoever calls open must call close with the same
 * name, innermost element first.
 */
#include "sonos/DidlObject.h"

#include "sonos/SonosException.h"

namespace wavorly::sonos {

namespace {

// One pass over the input, so the ampersand of an entity just written is not escaped again. Double
// quotes are replaced only in attribute values, which the builder delimits with them.
QString escape(const QString &text, bool attribute)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&': out += QStringLiteral("&amp;"); break;
        case u'<': out += QStringLiteral("&lt;"); break;
        case u'>': out += QStringLiteral("&gt;"); break;
        case u'"': out += attribute ? QStringLiteral("&quot;") : QStringLiteral("\""); break;
        // An XML parser turns a bare carriage return into a line feed; the character reference
        // carries it through unchanged.
        case u'\r': out += QStringLiteral("&#13;"); break;
        default: out += c;
        }
    }
    return out;
}

QString qualified(const QString &prefix, const QString &local)
{
    // The returned pair is dropped: the call is made for its ArgumentError, thrown before the
    // caller has appended anything.
    nsTag(prefix, local); // only prefixes of the table
    return prefix.isEmpty() ? local : prefix + u':' + local;
}

} // namespace

std::pair<QString, QString> nsTag(const QString &prefix, const QString &local)
{
    if (prefix == u"dc") return {didl::dcNamespace, local};
    if (prefix == u"upnp") return {didl::upnpNamespace, local};
    if (prefix.isEmpty()) return {didl::didlNamespace, local};
    if (prefix == u"ms") return {didl::msNamespace, local};
    if (prefix == u"r") return {didl::rinconNamespace, local};
    throw ArgumentError(QStringLiteral("Unknown namespace ID: ") + prefix);
}

void DidlBuilder::open(const QString &prefix, const QString &local, const QList<std::pair<QString, QString>> &attributes)
{
    out_ += u'<' + qualified(prefix, local);
    // Only values are escaped; names go out as given and must already be valid XML names.
    for (const auto &[name, value] : attributes)
        out_ += u' ' + name + QStringLiteral("=\"") + escape(value, true) + u'"';
    out_ += u'>';
}

void DidlBuilder::text(const QString &text) { out_ += escape(text, false); }

void DidlBuilder::close(const QString &prefix, const QString &local)
{
    out_ += QStringLiteral("</") + qualified(prefix, local) + u'>';
}

void DidlBuilder::element(const QString &prefix, const QString &local, const QString &text,
                          const QList<std::pair<QString, QString>> &attributes)
{
    open(prefix, local, attributes);
    this->text(text);
    close(prefix, local);
}

// A missing name is added with an empty value, so even a read through a non-const object grows the
// list. The reference is good only until the next insertion, which may move the entries.
QString &DidlObject::operator[](const QString &name)
{
    for (auto &entry : metadata_)
        if (entry.first == name)
            return entry.second;
    metadata_.append({name, QString()});
    return metadata_.last().second;
}

// Adds nothing; a missing name and a stored empty value both come back as an empty string.
QString DidlObject::operator[](const QString &name) const
{
    for (const auto &entry : metadata_)
        if (entry.first == name)
            return entry.second;
    return {};
}

void DidlObject::toElement(DidlBuilder &builder) const
{
    builder.open(QString(), tag(),
                 {{QStringLiteral("id"), itemId()},
                  {QStringLiteral("parentID"), parentId()},
                  {QStringLiteral("restricted"), restricted() ? QStringLiteral("true") : QStringLiteral("false")}});
    builder.element(QStringLiteral("dc"), QStringLiteral("title"), title_);
    builder.element(QStringLiteral("upnp"), QStringLiteral("class"), itemClass());
    builder.element(QString(), QStringLiteral("desc"), desc(),
                    {{QStringLiteral("id"), QStringLiteral("cdudn")}, {QStringLiteral("nameSpace"), didl::rinconNamespace}});
    // Names other than these two stay in metadata_ and are left out of the XML.
    for (const auto &[name, value] : metadata_) {
        if (name == u"creator")
            builder.element(QStringLiteral("dc"), QStringLiteral("creator"), value);
        else if (name == u"write_status")
            builder.element(QStringLiteral("upnp"), QStringLiteral("writeStatus"), value);
    }
    builder.close(QString(), tag());
}

// The arg call with several strings fills all markers in one pass, so a title containing "%3" is
// printed as it stands.
QString DidlObject::toString() const
{
    return QStringLiteral("<%1 '%2' at %3>")
        .arg(className(), title_, QString::number(reinterpret_cast<quintptr>(this), 16));
}

QString toDidlString(const QList<const DidlObject *> &items)
{
    DidlBuilder builder;
    // These declarations bind the prefixes that the items' elements use, so they go in as raw
    // markup ahead of the first item.
    builder.raw(QStringLiteral("<DIDL-Lite xmlns=\"") + didl::didlNamespace + QStringLiteral("\" xmlns:dc=\"") +
                didl::dcNamespace + QStringLiteral("\" xmlns:upnp=\"") + didl::upnpNamespace +
                QStringLiteral("\" xmlns:r=\"") + didl::rinconNamespace + QStringLiteral("\">"));
    for (const DidlObject *item : items)
        item->toElement(builder);
    builder.raw(QStringLiteral("</DIDL-Lite>"));
    return builder.result();
}

} // namespace wavorly::sonos
