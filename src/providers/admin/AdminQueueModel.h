#pragma once
// What the candidate and the duplicate queues share: the status filter and the applied search, the list
// of those filters (one family entry each), the cursor the keyboard moves with the next page asked for
// near the end, the station look-up behind Listen and Details, and the queue's notices.

#include "models/RadioStation.h"
#include "providers/PagedListController.h"
#include "providers/ProviderFamily.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class AdminApi;
class AdminProviders;

struct AdminStationDependencies
{
    // RadioApi.station.
    std::function<QCoro::Task<RadioStation>(QString uuid)> station;
    std::function<void(const RadioStation &)> play;
    std::function<void()> stop;
    // The station the player holds and whether it plays.
    std::function<std::optional<QString>()> playingUuid;
};

class AdminQueueModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString status READ status NOTIFY filtersChanged)
    Q_PROPERTY(QString query READ query NOTIFY filtersChanged)
    Q_PROPERTY(int cursor READ cursor NOTIFY cursorChanged)
    Q_PROPERTY(wavorly::PagedListController *controller READ controller NOTIFY controllerChanged)

public:
    ~AdminQueueModel() override;

    QString status() const { return status_; }
    QString query() const { return query_; }
    int cursor() const { return cursor_; }
    PagedListController *controller() const;
    std::shared_ptr<AdminApi> api() const;
    const AdminStationDependencies &stations() const { return stations_; }

    Q_INVOKABLE void selectStatus(const QString &status);
    // The applied search becomes the text without surrounding white space.
    Q_INVOKABLE void submitSearch(const QString &text);
    Q_INVOKABLE void clearSearch();
    // Reads the list and its counts again.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void move(int delta);

    void showNotice(const QString &text, int durationMs) { Q_EMIT notice(text, durationMs); }
    void openStation(const RadioStation &station) { Q_EMIT stationOpened(QVariant::fromValue(station)); }
    // The catalogue's station of that uuid; none, with a notice, when it cannot be read.
    QCoro::Task<std::optional<RadioStation>> station(QString uuid);

Q_SIGNALS:
    void filtersChanged();
    void chipsChanged();
    void cursorChanged();
    void controllerChanged();
    void notice(const QString &text, int durationMs);
    void scrollTo(int index);
    void focusSearch();
    void stationOpened(const QVariant &station);

protected:
    AdminQueueModel(AdminProviders *providers, AdminStationDependencies stations, QString status, QObject *parent);

    // The list entry of the current filters; the refetch of it and of the counts.
    virtual FamilyWatch *watchCurrent() = 0;
    virtual void rebuildCurrent() = 0;
    // After new filters or a refresh: the cursor goes back to the top.
    virtual void restart() { setCursor(0); }

    // Derived constructors call these once they can answer watchCurrent().
    void watchList();
    void followStats(FamilyWatch *stats);
    void setCursor(int cursor);

    QPointer<AdminProviders> providers_;
    AdminStationDependencies stations_;
    QString status_;
    QString query_;
    int cursor_ = 0;
    FamilyWatch *list_ = nullptr;
    FamilyWatch *stats_ = nullptr;
};

} // namespace wavorly
