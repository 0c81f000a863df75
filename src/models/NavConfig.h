#pragma once
// The "nav" member of the remote configuration: the order and selection of the drawer entries, the home
// tabs and the browse sections. Every list keeps at least one entry: a list that reads as empty falls
// back to its default.

#include "core/Json.h"

#include <QJsonValue>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>

namespace wavorly {

struct BrowseSection
{
    Q_GADGET
    Q_PROPERTY(QString kind MEMBER kind CONSTANT)
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString label READ label CONSTANT)
    Q_PROPERTY(QString source READ sourceText CONSTANT)

public:
    QString kind; // "topVoted", "countries", "tags", "tag", "country"
    std::optional<QString> title;  // trimmed, never empty
    std::optional<QString> source; // trimmed, never empty; required for "tag" and "country"

    static QStringList kinds();
    static std::optional<BrowseSection> fromJson(const QJsonValue &value);
    json::Value toJson() const;

    // kind, or kind ":" source. Sections with the same id are the same section.
    QString id() const;
    QString label() const;
    QString sourceText() const { return source.value_or(QString()); }

    bool operator==(const BrowseSection &) const = default;
};

struct NavConfig
{
    Q_GADGET
    Q_PROPERTY(QStringList drawer MEMBER drawer CONSTANT)
    Q_PROPERTY(QStringList homeTabs MEMBER homeTabs CONSTANT)
    Q_PROPERTY(QVariantList browseSections READ browseSectionList CONSTANT)

public:
    QStringList drawer = defaultDrawer();
    QStringList homeTabs = defaultHomeTabs();
    QList<BrowseSection> browseSections = defaultBrowseSections();

    static QStringList knownDrawer();   // also the default order
    static QStringList knownHomeTabs(); // also the default order
    static QStringList defaultDrawer() { return knownDrawer(); }
    static QStringList defaultHomeTabs() { return knownHomeTabs(); }
    static QList<BrowseSection> defaultBrowseSections();

    static NavConfig fromJson(const QJsonValue &value);
    // Only the lists that differ from their defaults.
    json::Value toJson() const;
    bool isDefault() const;

    QVariantList browseSectionList() const;

    bool operator==(const NavConfig &) const = default;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::BrowseSection)
Q_DECLARE_METATYPE(wavorly::NavConfig)
