#include "providers/catalogue/StationDetailModel.h"

#include "providers/catalogue/MyStationsNotifier.h"

namespace wavorly {

void StationDetailModel::setStations(MyStationsNotifier *stations)
{
    if (stations_ == stations)
        return;
    for (const auto &c : std::as_const(connections_))
        disconnect(c);
    connections_.clear();
    stations_ = stations;
    if (stations) {
        connections_ << connect(stations, &MyStationsNotifier::stateChanged, this, &StationDetailModel::changed);
        connections_ << connect(stations, &MyStationsNotifier::actionDone, this,
                                [this](const QString &action, const QString &stationId) {
                                    if (action == u"delete" && stationId == station_.stationUuid)
                                        Q_EMIT deleted();
                                });
    }
    Q_EMIT changed();
}

void StationDetailModel::setStation(const QVariant &station)
{
    station_ = station.value<RadioStation>();
    Q_EMIT changed();
}

void StationDetailModel::setAdmin(bool admin)
{
    if (admin_ == admin)
        return;
    admin_ = admin;
    Q_EMIT changed();
}

RadioStation StationDetailModel::shown() const
{
    if (stations_)
        if (auto mine = stations_->find(station_.stationUuid))
            return *mine;
    return station_;
}

QString StationDetailModel::deleteQuestion() const
{
    return QStringLiteral("Remove \u201C%1\u201D?").arg(shown().name);
}

void StationDetailModel::deleteShown()
{
    if (stations_)
        stations_->deleteStation(shown().stationUuid);
}

} // namespace wavorly
