#include "providers/catalogue/MyStationsBodyModel.h"

#include "providers/catalogue/MyStationsNotifier.h"

#include <QPointer>
#include <QTimer>

namespace wavorly {

void MyStationsBodyModel::setStations(MyStationsNotifier *stations)
{
    if (stations_ == stations)
        return;
    disconnect(stationsConnection_);
    stations_ = stations;
    if (stations_)
        stationsConnection_ = connect(stations_, &MyStationsNotifier::stateChanged, this, &MyStationsBodyModel::changed);
    Q_EMIT changed();
    if (shown_ && signedIn_)
        scheduleLoad();
}

void MyStationsBodyModel::setSignedIn(bool signedIn)
{
    if (signedIn_ == signedIn)
        return;
    signedIn_ = signedIn;
    Q_EMIT changed();
    if (shown_ && signedIn_)
        scheduleLoad();
}

void MyStationsBodyModel::setFilterText(const QString &text)
{
    if (filterText_ == text)
        return;
    filterText_ = text;
    Q_EMIT changed();
}

void MyStationsBodyModel::componentComplete()
{
    shown_ = true;
    if (signedIn_)
        scheduleLoad();
}

void MyStationsBodyModel::scheduleLoad()
{
    // On the next turn of the event loop, and only while the body is still there.
    QPointer<MyStationsBodyModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->stations_ && self->signedIn_)
            self->stations_->refresh();
    });
}

void MyStationsBodyModel::refresh()
{
    if (stations_)
        stations_->refresh();
}

QString MyStationsBodyModel::mode() const
{
    if (!signedIn_)
        return QStringLiteral("signedOut");
    if (!stations_ || stations_->isLoading())
        return QStringLiteral("loading");
    if (stations_->hasError())
        return QStringLiteral("error");
    if (stations_->state().stations.isEmpty())
        return QStringLiteral("empty");
    return rows().isEmpty() ? QStringLiteral("noMatches") : QStringLiteral("list");
}

bool MyStationsBodyModel::showFilter() const
{
    // The list as it stands (none while loading or after a failure) decides, not what matches.
    return signedIn_ && stations_ && !stations_->state().stations.isEmpty();
}

QString MyStationsBodyModel::errorText() const { return stations_ ? stations_->errorText() : QString(); }

QVariantList MyStationsBodyModel::rows() const
{
    QVariantList out;
    if (!stations_)
        return out;
    for (const RadioStation &station : stations_->state().stations)
        if (MyStationsNotifier::matches(station, filterText_))
            out.append(QVariant::fromValue(station));
    return out;
}

} // namespace wavorly
