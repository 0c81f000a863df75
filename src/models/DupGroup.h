#pragma once
// The server's duplicate groups: catalogue stations that look like one station, with the one the group
// keeps (canonical). Read from "/api/admin/dups" and from the answers of its decisions.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <optional>

namespace wavorly {

struct DupMember
{
    Q_GADGET
    Q_PROPERTY(QString stationuuid MEMBER stationuuid CONSTANT)
    Q_PROPERTY(QString name MEMBER name CONSTANT)
    Q_PROPERTY(qint64 votes MEMBER votes CONSTANT)
    Q_PROPERTY(qint64 bitrate MEMBER bitrate CONSTANT)
    Q_PROPERTY(QString url MEMBER url CONSTANT)

public:
    QString stationuuid;
    QString name;
    qint64 votes = 0;
    qint64 bitrate = 0; // kbit/s
    QString url;

    // Throws json::JsonError for a missing or non-text "stationuuid" and a non-text name or url.
    static DupMember fromJson(const QJsonObject &object);
    bool operator==(const DupMember &) const = default;
};

struct DupGroup
{
    Q_GADGET
    Q_PROPERTY(qint64 id MEMBER id CONSTANT)
    Q_PROPERTY(QString dupClass MEMBER dupClass CONSTANT)
    Q_PROPERTY(QString canonical MEMBER canonical CONSTANT)
    Q_PROPERTY(QString status MEMBER status CONSTANT)
    Q_PROPERTY(bool isPending READ isPending CONSTANT)
    Q_PROPERTY(bool isMerged READ isMerged CONSTANT)
    Q_PROPERTY(bool canConfirm READ canConfirm CONSTANT)

public:
    qint64 id = 0;
    QString dupClass;
    QString canonical;
    QString status;
    std::optional<QDateTime> decidedAt;
    std::optional<QString> notes;
    QList<DupMember> members;

    bool isPending() const { return status == u"pending"; }
    bool isMerged() const { return status == u"confirmed" || status == u"auto_merged"; }
    // The statuses a group may be confirmed from.
    bool canConfirm() const { return status == u"pending" || status == u"rejected" || status == u"undone"; }
    // The decisions that can be taken back: a merge, and a rejection made by mistake.
    bool canUndo() const { return isMerged() || status == u"rejected"; }

    // Throws json::JsonError for wrongly typed values (a "decided_at" that is not text, a "key" that is
    // neither text nor null, a member that is not an object).
    static DupGroup fromJson(const QJsonObject &object);
    bool operator==(const DupGroup &) const = default;
};

struct DupStat
{
    QString dupClass;
    QString status;
    qint64 groups = 0;

    static DupStat fromJson(const QJsonObject &object);
    bool operator==(const DupStat &) const = default;
};

// The classes in the order of the queue's chips, and the statuses in the order of its filter ("all" last).
QStringList dupClasses();
QStringList dupStatuses();
// A known class's label; any other class is shown as it is.
QString dupClassLabel(const QString &dupClass);

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::DupMember)
Q_DECLARE_METATYPE(wavorly::DupGroup)
Q_DECLARE_METATYPE(wavorly::DupStat)
