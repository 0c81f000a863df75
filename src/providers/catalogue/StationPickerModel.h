#pragma once
// The rows of the station picker: the user's own stations first, then the top-voted stations that are
// not among them. Neither list is loaded here; reading the top-voted list starts its first fetch.

#include "models/RadioStation.h"

#include "providers/KeyedListModel.h"

#include <QList>
#include <QPointer>

namespace wavorly {

class CatalogueListBase;
class MyStationsNotifier;

struct StationPickerRow
{
    enum Kind { heading, station };
    Kind kind = heading;
    QString text; // the heading, or the station's name
    RadioStation item = {};

    bool operator==(const StationPickerRow &) const = default;
};

// "My Stations" and its rows when the user has stations, then "Top Voted" and the remaining top-voted
// stations; nothing at all when both are empty.
QList<StationPickerRow> stationPickerRows(const QList<RadioStation> &mine, const QList<RadioStation> &topVoted);

class StationPickerModel : public KeyedListModel
{
    Q_OBJECT
    Q_PROPERTY(wavorly::MyStationsNotifier *myStations READ myStations WRITE setMyStations NOTIFY inputsChanged)
    Q_PROPERTY(wavorly::CatalogueListBase *topVoted READ topVoted WRITE setTopVoted NOTIFY inputsChanged)
    Q_PROPERTY(int count READ count NOTIFY rowsChanged)
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)

public:
    enum Role { KindRole = Qt::UserRole + 1, TextRole, SubtitleRole, FaviconRole, StationRole };

    explicit StationPickerModel(QObject *parent = nullptr);

    MyStationsNotifier *myStations() const { return myStations_; }
    void setMyStations(MyStationsNotifier *stations);
    CatalogueListBase *topVoted() const { return topVoted_; }
    void setTopVoted(CatalogueListBase *list);
    int count() const { return int(rows_.size()); }
    bool empty() const { return rows_.isEmpty(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The station of a row; an invalid value for a heading or a row out of range.
    Q_INVOKABLE QVariant stationAt(int row) const;

Q_SIGNALS:
    void inputsChanged();
    void rowsChanged();

private:
    void rebuild();

    QPointer<MyStationsNotifier> myStations_;
    QPointer<CatalogueListBase> topVoted_;
    QMetaObject::Connection myStationsConnection_, topVotedConnection_;
    QList<StationPickerRow> rows_;
};

} // namespace wavorly
