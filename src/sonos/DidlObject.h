#pragma once
// DIDL-Lite, the UPnP metadata format: the one kind of document the library writes (a single
// audio-broadcast item with a title) and the namespace table its readers use.

#include <QList>
#include <QString>
#include <utility>

namespace wavorly::sonos {

namespace didl {
inline const QString dcNamespace = QStringLiteral("http://purl.org/dc/elements/1.1/");
inline const QString upnpNamespace = QStringLiteral("urn:schemas-upnp-org:metadata-1-0/upnp/");
inline const QString didlNamespace = QStringLiteral("urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/");
inline const QString msNamespace = QStringLiteral("http://www.sonos.com/Services/1.1");
inline const QString rinconNamespace = QStringLiteral("urn:schemas-rinconnetworks-com:metadata-1-0/");
} // namespace didl

// (namespace URI, local name) for a prefix of the table ("" is the DIDL-Lite default namespace).
// Throws ArgumentError "Unknown namespace ID: <prefix>" for any other prefix.
std::pair<QString, QString> nsTag(const QString &prefix, const QString &local);

struct DidlResource
{
    QString uri;
    QString protocolInfo;
};

// Compact XML text being built; element names carry their table prefix.
class DidlBuilder
{
public:
    void open(const QString &prefix, const QString &local, const QList<std::pair<QString, QString>> &attributes = {});
    void text(const QString &text);
    void close(const QString &prefix, const QString &local);
    void element(const QString &prefix, const QString &local, const QString &text,
                 const QList<std::pair<QString, QString>> &attributes = {});
    void raw(const QString &markup) { out_ += markup; }
    const QString &result() const { return out_; }

private:
    QString out_;
};

class DidlObject
{
public:
    explicit DidlObject(QString title) : title_(std::move(title)) {}
    virtual ~DidlObject() = default;

    virtual QString className() const { return QStringLiteral("DidlObject"); }
    virtual QString itemClass() const { return QStringLiteral("object"); }
    QString tag() const { return QStringLiteral("item"); }
    const QString &title() const { return title_; }
    QString parentId() const { return QStringLiteral("R:0/0"); }
    QString itemId() const { return QStringLiteral("R:0/0/0"); }
    bool restricted() const { return true; }
    const QList<DidlResource> &resources() const { return resources_; }
    QString desc() const { return QStringLiteral("SA_RINCON65031_"); }

    // Extra metadata in insertion order; only "creator" and "write_status" are written.
    QString &operator[](const QString &name);
    QString operator[](const QString &name) const;
    const QList<std::pair<QString, QString>> &metadata() const { return metadata_; }

    void toElement(DidlBuilder &builder) const;
    QString toString() const; // "<DidlAudioBroadcast 'title' at 7f...>"

private:
    QString title_;
    QList<DidlResource> resources_;
    QList<std::pair<QString, QString>> metadata_;
};

class DidlItem : public DidlObject
{
public:
    using DidlObject::DidlObject;
    QString className() const override { return QStringLiteral("DidlItem"); }
    QString itemClass() const override { return QStringLiteral("object.item"); }
};

class DidlAudioItem : public DidlItem
{
public:
    using DidlItem::DidlItem;
    QString className() const override { return QStringLiteral("DidlAudioItem"); }
    QString itemClass() const override { return QStringLiteral("object.item.audioItem"); }
};

class DidlAudioBroadcast : public DidlAudioItem
{
public:
    using DidlAudioItem::DidlAudioItem;
    QString className() const override { return QStringLiteral("DidlAudioBroadcast"); }
    QString itemClass() const override { return QStringLiteral("object.item.audioItem.audioBroadcast"); }
};

// The DIDL-Lite document of the items: compact, no XML declaration.
QString toDidlString(const QList<const DidlObject *> &items);

} // namespace wavorly::sonos
