#include "StandinInbox.h"

#include "StandinServer.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace wavorly::test {

struct StandinInbox::State
{
    struct Command
    {
        QString deviceId;
        QJsonObject json;
        QString id() const { return json.value(u"id").toString(); }
    };

    InboxOptions options;
    mutable QMutex mutex;
    QList<Command> queued; // not yet acknowledged, oldest first
    QList<InboxAck> acks;
    // By account and device id: each account keeps its own record of a device, its consent too.
    QHash<QPair<QString, QString>, QJsonObject> devices;
    qint64 alarmsRevision = 0;
    int nextId = 1;
    int openPolls = 0;

    bool hasCommandFor(const QString &deviceId) const
    {
        QMutexLocker lock(&mutex);
        return std::any_of(queued.cbegin(), queued.cend(), [&](const Command &c) { return c.deviceId == deviceId; });
    }

    QJsonObject answerFor(const QString &account, const QString &deviceId) const
    {
        QMutexLocker lock(&mutex);
        QJsonArray commands;
        for (const Command &c : queued)
            if (c.deviceId == deviceId)
                commands.append(c.json);
        const QJsonObject record = devices.value({account, deviceId});
        QJsonObject answer{{QStringLiteral("device"),
                            QJsonObject{{QStringLiteral("id"), deviceId},
                                        {QStringLiteral("name"), record.value(u"name")},
                                        {QStringLiteral("remoteControl"), record.value(u"remoteControl")}}},
                           {QStringLiteral("commands"), commands}};
        if (alarmsRevision != 0)
            answer.insert(QStringLiteral("alarmsRevision"), double(alarmsRevision));
        return answer;
    }

    // Under the mutex.
    QJsonObject &deviceRecord(const QString &account, const QString &deviceId)
    {
        auto it = devices.find({account, deviceId});
        if (it == devices.end())
            it = devices.insert({account, deviceId},
                                QJsonObject{{QStringLiteral("remoteControl"), QStringLiteral("unset")}});
        return *it;
    }
};

namespace {

const QByteArray InboxPrefix = QByteArrayLiteral("/api/inbox/");
const QByteArray DevicesPrefix = QByteArrayLiteral("/api/devices/");
constexpr std::chrono::milliseconds HoldTick{20};

// The one path segment after `prefix` and before `rest` (none: the path ends there), decoded.
std::optional<QString> segmentOf(const QByteArray &path, const QByteArray &prefix, const QByteArray &rest)
{
    if (!path.startsWith(prefix) || !path.endsWith(rest)) return std::nullopt;
    const QByteArray encoded = path.mid(prefix.size(), path.size() - prefix.size() - rest.size());
    if (encoded.isEmpty() || encoded.contains('/')) return std::nullopt;
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}

StandinResponse poll(const std::shared_ptr<StandinInbox::State> &state, const RecordedRequest &request)
{
    const auto body = jsonBody(request);
    if (!body || !body->value(u"device_id").isString() || body->value(u"device_id").toString().isEmpty())
        return jsonError("device_id is required", 400);
    const QString deviceId = body->value(u"device_id").toString();
    const QString account = caller(request);
    {
        QMutexLocker lock(&state->mutex);
        QJsonObject &record = state->deviceRecord(account, deviceId);
        if (!record.contains(u"name") && body->value(u"name").isString())
            record.insert(QStringLiteral("name"), body->value(u"name"));
        for (const char *key : {"platform", "app_version", "state"}) {
            const QString k = QString::fromLatin1(key);
            if (body->contains(k))
                record.insert(k, body->value(k));
            else
                record.remove(k);
        }
    }
    const double asked = body->value(u"wait").toDouble(0);
    const auto hold = std::clamp(std::chrono::milliseconds(qint64(asked * 1000)), std::chrono::milliseconds(0),
                                 state->options.maxHold);
    if (hold.count() == 0 || state->hasCommandFor(deviceId))
        return jsonResponse(state->answerFor(account, deviceId));

    return StandinResponse::stream([state, account, deviceId, hold](StandinStream *stream) {
        {
            QMutexLocker lock(&state->mutex);
            ++state->openPolls;
        }
        // Counted once, whether the poll is answered or its client goes away first.
        auto open = std::make_shared<bool>(true);
        auto close = [state, open] {
            if (!std::exchange(*open, false)) return;
            QMutexLocker lock(&state->mutex);
            --state->openPolls;
        };
        auto *tick = new QTimer(stream);
        QObject::connect(tick, &QObject::destroyed, [close] { close(); });
        QElapsedTimer held;
        held.start();
        QObject::connect(tick, &QTimer::timeout, stream, [state, stream, tick, account, deviceId, hold, held, open,
                                                          close] {
            if (!*open || (!state->hasCommandFor(deviceId) && held.elapsed() < hold.count())) return;
            close();
            tick->stop();
            stream->respond(jsonResponse(state->answerFor(account, deviceId)));
        });
        tick->start(HoldTick);
    });
}

StandinResponse ack(const std::shared_ptr<StandinInbox::State> &state, const RecordedRequest &request,
                    const QString &commandId)
{
    const auto body = jsonBody(request);
    if (!body || !body->value(u"device_id").isString() || !body->value(u"ok").isBool())
        return jsonError("device_id and ok are required", 400);
    if (body->contains(u"error") && !body->value(u"error").isString())
        return jsonError("error must be text", 400);
    QMutexLocker lock(&state->mutex);
    const auto it = std::find_if(state->queued.begin(), state->queued.end(),
                                 [&](const StandinInbox::State::Command &c) { return c.id() == commandId; });
    if (it == state->queued.end()) return jsonError("no such command", 404);
    if (it->deviceId != body->value(u"device_id").toString()) return jsonError("not this device's command", 403);
    state->queued.erase(it);
    state->acks.append(InboxAck{commandId, *body});
    return jsonResponse({{QStringLiteral("ok"), true}});
}

StandinResponse send(const RecordedRequest &request, StandinInbox inbox)
{
    const auto body = jsonBody(request);
    if (!body || !body->value(u"device_id").isString() || !body->value(u"kind").isString())
        return jsonError("device_id and kind are required", 400);
    const QString id = inbox.queue(body->value(u"device_id").toString(), body->value(u"kind").toString(),
                                   body->value(u"payload").toObject(), body->value(u"source").toString());
    return jsonResponse({{QStringLiteral("id"), id}}, 201);
}

StandinResponse updateDevice(const std::shared_ptr<StandinInbox::State> &state, const RecordedRequest &request,
                             const QString &deviceId)
{
    const auto body = jsonBody(request);
    if (!body) return jsonError("a JSON object is required", 400);
    const QJsonValue name = body->value(u"name");
    const QJsonValue consent = body->value(u"remote_control");
    if ((!name.isUndefined() && !name.isString()) || (!consent.isUndefined() && !consent.isString()))
        return jsonError("name and remote_control must be text", 400);
    static const QStringList consents{QStringLiteral("unset"), QStringLiteral("allowed"), QStringLiteral("denied")};
    if (consent.isString() && !consents.contains(consent.toString()))
        return jsonError("remote_control must be unset, allowed or denied", 400);
    QMutexLocker lock(&state->mutex);
    QJsonObject &record = state->deviceRecord(caller(request), deviceId);
    if (name.isString()) record.insert(QStringLiteral("name"), name);
    if (consent.isString()) record.insert(QStringLiteral("remoteControl"), consent);
    return jsonResponse(record);
}

} // namespace

QString StandinInbox::queue(const QString &deviceId, const QString &kind, const QJsonObject &payload,
                            const QString &source, const QString &id)
{
    QMutexLocker lock(&state_->mutex);
    const QString commandId = id.isEmpty() ? QStringLiteral("cmd-%1").arg(state_->nextId++) : id;
    QJsonObject json{{QStringLiteral("id"), commandId}, {QStringLiteral("kind"), kind}};
    if (!payload.isEmpty()) json.insert(QStringLiteral("payload"), payload);
    if (!source.isEmpty()) json.insert(QStringLiteral("source"), source);
    state_->queued.append(State::Command{deviceId, json});
    return commandId;
}

QList<InboxAck> StandinInbox::acks() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->acks;
}

std::optional<InboxAck> StandinInbox::ackFor(const QString &commandId) const
{
    QMutexLocker lock(&state_->mutex);
    for (const InboxAck &a : state_->acks)
        if (a.commandId == commandId) return a;
    return std::nullopt;
}

QStringList StandinInbox::pending(const QString &deviceId) const
{
    QMutexLocker lock(&state_->mutex);
    QStringList ids;
    for (const State::Command &c : state_->queued)
        if (c.deviceId == deviceId) ids.append(c.id());
    return ids;
}

std::optional<QJsonObject> StandinInbox::device(const QString &deviceId, const QString &account) const
{
    QMutexLocker lock(&state_->mutex);
    if (account.isEmpty()) {
        // A test with one account: that device's record, whoever wrote it.
        for (auto it = state_->devices.constBegin(); it != state_->devices.constEnd(); ++it)
            if (it.key().second == deviceId) return *it;
        return std::nullopt;
    }
    const auto it = state_->devices.constFind({account, deviceId});
    if (it == state_->devices.constEnd()) return std::nullopt;
    return *it;
}

void StandinInbox::setRemoteControl(const QString &deviceId, const QString &value, const QString &account)
{
    QMutexLocker lock(&state_->mutex);
    state_->deviceRecord(account, deviceId).insert(QStringLiteral("remoteControl"), value);
}

void StandinInbox::setAlarmsRevision(qint64 revision)
{
    QMutexLocker lock(&state_->mutex);
    state_->alarmsRevision = revision;
}

int StandinInbox::openPolls() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->openPolls;
}

StandinInbox installInboxRoutes(StandinServer &server, InboxOptions options)
{
    auto state = std::make_shared<StandinInbox::State>();
    state->options = options;
    const StandinInbox inbox(state);
    server.route("POST", InboxPrefix + '*', [state, inbox](const RecordedRequest &request) {
        if (!authorized(request)) return jsonError("unauthorized", 401);
        if (request.path == InboxPrefix + "poll") return poll(state, request);
        if (request.path == InboxPrefix + "send") return send(request, inbox);
        if (const auto id = segmentOf(request.path, InboxPrefix, "/ack")) return ack(state, request, *id);
        return jsonError("not found", 404);
    });
    server.route("PATCH", DevicesPrefix + '*', [state](const RecordedRequest &request) {
        if (!authorized(request)) return jsonError("unauthorized", 401);
        const auto id = segmentOf(request.path, DevicesPrefix, {});
        if (!id) return jsonError("not found", 404);
        return updateDevice(state, request, *id);
    });
    return inbox;
}

} // namespace wavorly::test
