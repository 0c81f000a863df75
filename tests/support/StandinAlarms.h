#pragma once
// The stand-in's alarm set ("/api/alarms"), kept per account (bearer token): every device's alarms, each
// row keyed by its device and local id. A push creates or updates the row and answers it; a push for a
// row that was cancelled answers 410. The list answers every row, the cancelled ones with "deleted":
// true. A cancel marks the row deleted (204), 404 for an unknown row, 410 for one already cancelled.
// Every change moves the account's revision (the newest "updatedAt", in milliseconds).

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace wavorly::test {

class StandinServer;

struct AlarmOptions
{
    // Told of the newest change after each one (on the server thread), e.g. to move the inbox's revision.
    std::function<void(qint64 revision)> onRevision;
};

// A handle on the alarm set for tests; copies share it. Safe from any thread.
class StandinAlarms
{
public:
    // The account's rows as the list answers them.
    QList<QJsonObject> rows(const QString &account) const;
    std::optional<QJsonObject> row(const QString &account, const QString &rowId) const;
    // A row as another device (or a broken server) would have left it; kept exactly as given, only
    // "id" is made up when missing. Returns the row's id.
    QString add(const QString &account, QJsonObject row);
    // Another device's change: the keys given replace the row's, and "updatedAt" moves.
    void update(const QString &account, const QString &rowId, const QJsonObject &changes);
    qint64 revision(const QString &account) const;
    // The server lost the row (a reset, a restored backup): it is gone from the list, not marked deleted.
    void forget(const QString &account, const QString &rowId);

    struct State;

private:
    friend StandinAlarms installAlarmRoutes(StandinServer &, AlarmOptions);
    explicit StandinAlarms(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

StandinAlarms installAlarmRoutes(StandinServer &server, AlarmOptions options = {});

} // namespace wavorly::test
