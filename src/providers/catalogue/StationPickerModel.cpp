#include "providers/catalogue/StationPickerModel.h"

#include "providers/catalogue/CatalogueList.h"
#include "providers/catalogue/MyStationsNotifier.h"

#include <QSet>

namespace wavorly {

QList<StationPickerRow> stationPickerRows(const QList<RadioStation> &mine, const QList<RadioStation> &topVoted)
{
    QList<StationPickerRow> rows;
    QSet<QString> own;
    if (!mine.isEmpty()) {
        rows << StationPickerRow{StationPickerRow::heading, QStringLiteral("My Stations")};
        for (const RadioStation &s : mine) {
            own.insert(s.stationUuid);
            rows << StationPickerRow{StationPickerRow::station, s.name, s};
        }
    }
    QList<StationPickerRow> others;
    for (const RadioStation &s : topVoted)
        if (!own.contains(s.stationUuid))
            others << StationPickerRow{StationPickerRow::station, s.name, s};
    if (!others.isEmpty()) {
        rows << StationPickerRow{StationPickerRow::heading, QStringLiteral("Top Voted")};
        rows += others;
    }
    return rows;
}

StationPickerModel::StationPickerModel(QObject *parent) : KeyedListModel(parent) {}

void StationPickerModel::setMyStations(MyStationsNotifier *stations)
{
    if (stations == myStations_)
        return;
    disconnect(myStationsConnection_);
    myStations_ = stations;
    if (myStations_)
        myStationsConnection_ =
            connect(myStations_, &MyStationsNotifier::stateChanged, this, &StationPickerModel::rebuild);
    Q_EMIT inputsChanged();
    rebuild();
}

void StationPickerModel::setTopVoted(CatalogueListBase *list)
{
    if (list == topVoted_)
        return;
    disconnect(topVotedConnection_);
    topVoted_ = list;
    if (topVoted_) {
        topVotedConnection_ = connect(topVoted_, &CatalogueListBase::stateChanged, this, &StationPickerModel::rebuild);
        topVoted_->read();
    }
    Q_EMIT inputsChanged();
    rebuild();
}

void StationPickerModel::rebuild()
{
    // Both lists are empty while they have no value (loading or failed).
    const QList<RadioStation> mine = myStations_ ? myStations_->state().stations : QList<RadioStation>{};
    QList<RadioStation> top;
    if (topVoted_)
        for (const QVariant &item : topVoted_->items())
            if (item.canConvert<RadioStation>())
                top << item.value<RadioStation>();
    const bool changed = applyRows(rows_, stationPickerRows(mine, top), [](const StationPickerRow &row) {
        return row.kind == StationPickerRow::heading ? QStringLiteral("h:") + row.text : QStringLiteral("s:") + row.item.stationUuid;
    });
    if (changed)
        Q_EMIT rowsChanged();
}

int StationPickerModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant StationPickerModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const StationPickerRow &row = rows_.at(index.row());
    const bool isStation = row.kind == StationPickerRow::station;
    switch (role) {
    case KindRole:
        return isStation ? QStringLiteral("station") : QStringLiteral("heading");
    case Qt::DisplayRole:
    case TextRole:
        return row.text;
    case SubtitleRole:
        return isStation ? row.item.placeLabel() : QString();
    case FaviconRole:
        return isStation ? row.item.favicon : QString();
    case StationRole:
        return isStation ? QVariant::fromValue(row.item) : QVariant();
    default:
        return {};
    }
}

QHash<int, QByteArray> StationPickerModel::roleNames() const
{
    return {{KindRole, "kind"},
            {TextRole, "text"},
            {SubtitleRole, "subtitle"},
            {FaviconRole, "favicon"},
            {StationRole, "station"}};
}

QVariant StationPickerModel::stationAt(int row) const
{
    if (row < 0 || row >= rows_.size() || rows_.at(row).kind != StationPickerRow::station)
        return {};
    return QVariant::fromValue(rows_.at(row).item);
}

} // namespace wavorly
