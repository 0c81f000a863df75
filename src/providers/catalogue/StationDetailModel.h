#pragma once
// The rules of the station detail screen: which copy of the station it shows and acts on (the user's own
// copy when their list holds one, so edits show at once), whether it offers Edit and Delete, the delete
// question, closing once the delete has gone through, and the administrator's way into the station editor.

#include "models/RadioStation.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

// moc needs the whole type of the "stations" property.
Q_MOC_INCLUDE("providers/catalogue/MyStationsNotifier.h")

namespace wavorly {

class MyStationsNotifier;

class StationDetailModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::MyStationsNotifier *stations READ stations WRITE setStations NOTIFY changed)
    // The station the screen was opened for.
    Q_PROPERTY(QVariant station READ stationVariant WRITE setStation NOTIFY changed)
    Q_PROPERTY(QVariant shown READ shownVariant NOTIFY changed)
    // One of the user's own stations: Edit and Delete.
    Q_PROPERTY(bool ownStation READ ownStation NOTIFY changed)
    // Whether the server confirms the user as an administrator (a check still running counts as no).
    Q_PROPERTY(bool admin READ admin WRITE setAdmin NOTIFY changed)
    // A catalogue station shown to an administrator: "Edit as admin".
    Q_PROPERTY(bool editAsAdmin READ editAsAdmin NOTIFY changed)
    Q_PROPERTY(QString deleteQuestion READ deleteQuestion NOTIFY changed)

public:
    using QObject::QObject;

    MyStationsNotifier *stations() const { return stations_; }
    void setStations(MyStationsNotifier *stations);
    QVariant stationVariant() const { return QVariant::fromValue(station_); }
    void setStation(const QVariant &station);

    RadioStation shown() const;
    QVariant shownVariant() const { return QVariant::fromValue(shown()); }
    bool ownStation() const { return shown().version.has_value(); }
    bool admin() const { return admin_; }
    void setAdmin(bool admin);
    bool editAsAdmin() const { return admin_ && !ownStation() && !shown().stationUuid.isEmpty(); }
    QString deleteQuestion() const;

    // The confirmed delete of the shown station; `deleted` follows once the server has removed it.
    Q_INVOKABLE void deleteShown();

Q_SIGNALS:
    void changed();
    void deleted();

private:
    QPointer<MyStationsNotifier> stations_;
    QList<QMetaObject::Connection> connections_;
    RadioStation station_;
    bool admin_ = false;
};

} // namespace wavorly
