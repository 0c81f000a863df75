#pragma once
// The stand-in's command inbox: a long poll per device that holds the request for the "wait" it asks
// (at most `maxHold`) and answers as soon as a command is queued for that device, the acknowledgement of
// one command, and the device records that "PATCH /api/devices/<id>" updates, each account's own. A
// command stays queued, and is delivered by every poll of its device, until it is acknowledged.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace wavorly::test {

class StandinServer;

struct InboxOptions
{
    std::chrono::milliseconds maxHold{std::chrono::seconds(25)};
};

struct InboxAck
{
    QString commandId; // decoded from the path
    QJsonObject body;  // as sent
};

// A handle on the inbox's data for tests; copies share it. Safe from any thread.
class StandinInbox
{
public:
    // Queues a command for `deviceId` as another device or an assistant does; returns its id (`id`, or
    // one made up). An empty `source` leaves the key out, as a sender that names none does.
    QString queue(const QString &deviceId, const QString &kind, const QJsonObject &payload = {},
                  const QString &source = {}, const QString &id = {});
    // The acknowledgements in the order they arrived.
    QList<InboxAck> acks() const;
    std::optional<InboxAck> ackFor(const QString &commandId) const;
    // Ids of the commands queued for the device and not yet acknowledged.
    QStringList pending(const QString &deviceId) const;
    // The device's record in the account (the caller, see caller()): "name", "remoteControl",
    // "platform", "app_version", "state"; none before it polled or was updated there. No account: the
    // device's record in whichever account has one.
    std::optional<QJsonObject> device(const QString &deviceId, const QString &account = {}) const;
    // What the server keeps as the device's consent in the account ("allowed", "denied", "unset").
    void setRemoteControl(const QString &deviceId, const QString &value, const QString &account);
    // The account's alarm revision that every answer carries; 0 leaves the key out.
    void setAlarmsRevision(qint64 revision);
    // Polls being held open right now.
    int openPolls() const;

    struct State;

private:
    friend StandinInbox installInboxRoutes(StandinServer &, InboxOptions);
    explicit StandinInbox(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// "POST /api/inbox/poll", "POST /api/inbox/<id>/ack", "PATCH /api/devices/<id>", and "POST /api/inbox/send"
// ({"device_id", "kind", "payload", "source"}), through which another of the user's devices queues a
// command. Every route wants a bearer token or a "session".
StandinInbox installInboxRoutes(StandinServer &server, InboxOptions options = {});

} // namespace wavorly::test
