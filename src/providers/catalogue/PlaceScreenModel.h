#pragma once
// The rules of the place screen and of a region unfolded inside it: whether a place shows as a tree or
// as its station list, the names it shows and leaves out of rows, the filter of its children, its
// "other" stations and the one unfolded child. Also the place of a station (PlaceScreen.openFor).

#include "models/PlaceNode.h"
#include "models/PlaceRef.h"
#include "models/RadioStation.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>

namespace wavorly {

class PlaceLevel;

class PlaceScreenModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant place READ placeVariant WRITE setPlace NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QStringList parentNames READ parentNames WRITE setParentNames NOTIFY changed)
    // The watched level of the place (placesProvider's entry); none for places without a tree.
    Q_PROPERTY(QObject *level READ level WRITE setLevel NOTIFY changed)
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY changed)
    Q_PROPERTY(QString expandedKey READ expandedKey WRITE setExpandedKey NOTIFY changed)

    // "loading", "error", "tree" or "collection".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // A valid country or region: the screen watches its level.
    Q_PROPERTY(bool needsLevel READ needsLevel NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    // The app bar's title: the display name once the level is known, else the given title or the code.
    Q_PROPERTY(QString screenTitle READ screenTitle NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QStringList trail READ trail NOTIFY changed)
    Q_PROPERTY(QString trailText READ trailText NOTIFY changed)
    Q_PROPERTY(QStringList omitNames READ omitNames NOTIFY changed)
    Q_PROPERTY(qint64 stationCount READ stationCount NOTIFY changed)
    Q_PROPERTY(bool showFilter READ showFilter NOTIFY changed)
    Q_PROPERTY(QVariantList visibleChildren READ visibleChildren NOTIFY changed)
    Q_PROPERTY(bool showOther READ showOther NOTIFY changed)
    Q_PROPERTY(QString otherLabel READ otherLabel NOTIFY changed)
    Q_PROPERTY(qint64 otherCount READ otherCount NOTIFY changed)
    Q_PROPERTY(QVariant otherPlace READ otherPlace NOTIFY changed)

public:
    static constexpr int kFilterFrom = 40;

    using QObject::QObject;

    QVariant placeVariant() const { return QVariant::fromValue(place_); }
    void setPlace(const QVariant &place);
    QString title() const { return title_; }
    void setTitle(const QString &title);
    QStringList parentNames() const { return parentNames_; }
    void setParentNames(const QStringList &names);
    QObject *level() const;
    void setLevel(QObject *level);
    QString filterText() const { return filterText_; }
    void setFilterText(const QString &text);
    QString expandedKey() const { return expandedKey_; }
    void setExpandedKey(const QString &key);

    QString mode() const;
    QString errorText() const;
    bool needsLevel() const { return validCountry(place_.cc) && place_.canDrill(); }
    QString displayName() const;
    QString screenTitle() const;
    QString subtitle() const { return parentNames_.join(separator()); }
    QStringList trail() const { return QStringList{displayName()} + parentNames_; }
    QString trailText() const { return trail().join(separator()); }
    QStringList omitNames() const;
    qint64 stationCount() const;
    bool showFilter() const;
    QVariantList visibleChildren() const;
    bool showOther() const;
    QString otherLabel() const;
    qint64 otherCount() const;
    QVariant otherPlace() const;

    // Unfolds the key and folds any other; the unfolded key folds.
    Q_INVOKABLE void toggle(const QString &key);
    // The place of a child of this place: a region by its code, or a city ("-" for the stations without).
    Q_INVOKABLE QVariant childRegion(const QString &code) const;
    Q_INVOKABLE QVariant childCity(const QString &city) const;
    // {valid, place, title, parentNames} for the station's place (opening it is the view's).
    Q_INVOKABLE QVariantMap placeOfStation(const QVariant &station) const;

    // A node shows as a tree when it has more than one child, or one child and stations beside it.
    static bool isTree(const PlaceNode &node);
    static QString childKey(const PlaceChild &child);
    // The region type shown under its name: none for "State" and "Province".
    static QString regionSubtitle(const PlaceChild &child);
    struct StationPlace
    {
        PlaceRef place;
        QString title;
        QStringList parentNames;
    };
    static std::optional<StationPlace> placeOf(const RadioStation &station);
    static QString separator() { return QStringLiteral(" \u203A "); }
    // Two upper-case letters, as routes and stations give them.
    static bool validCountry(const QString &cc);

Q_SIGNALS:
    void changed();

private:
    const PlaceNode *node() const;

    PlaceRef place_;
    QString title_;
    QStringList parentNames_;
    QPointer<PlaceLevel> level_;
    QMetaObject::Connection levelConnection_;
    QString filterText_;
    QString expandedKey_;
};

} // namespace wavorly
