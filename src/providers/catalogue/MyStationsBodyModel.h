#pragma once
// The rules of the home screen's "My Stations" tab: what it shows (signed out, loading, the error, the
// empty list, the stations that match the filter, no matches), when the filter field shows, and the
// loads it asks for: once when it is first shown to a signed-in user and again on every sign-in.

#include "providers/catalogue/MyStationsNotifier.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariant>

namespace wavorly {

class MyStationsBodyModel : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(wavorly::MyStationsNotifier *stations READ stations WRITE setStations NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn WRITE setSignedIn NOTIFY changed)
    // As typed; not trimmed.
    Q_PROPERTY(QString filterText READ filterText WRITE setFilterText NOTIFY changed)
    // "signedOut", "loading", "error", "empty", "noMatches" or "list".
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(bool showFilter READ showFilter NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // The stations that match, each a row's station and the rows' skip context.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)

public:
    using QObject::QObject;

    MyStationsNotifier *stations() const { return stations_; }
    void setStations(MyStationsNotifier *stations);
    bool signedIn() const { return signedIn_; }
    void setSignedIn(bool signedIn);
    QString filterText() const { return filterText_; }
    void setFilterText(const QString &text);

    QString mode() const;
    bool showFilter() const;
    QString errorText() const;
    QVariantList rows() const;

    // The pull-to-refresh.
    Q_INVOKABLE void refresh();

    void classBegin() override {}
    // The body is shown: from now on a signed-in report asks for a load.
    void componentComplete() override;

Q_SIGNALS:
    void changed();

private:
    void scheduleLoad();

    MyStationsNotifier *stations_ = nullptr;
    QMetaObject::Connection stationsConnection_;
    bool signedIn_ = false;
    bool shown_ = false;
    QString filterText_;
};

} // namespace wavorly
