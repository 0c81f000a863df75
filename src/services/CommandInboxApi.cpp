/*
 * Carries the device's report to the server and brings its commands back, settles single commands
 * and changes the device's record. poll and updateDevice send through sendChecked, which throws on
 * a bad status. ack reads the status itself, because it has to tell a final refusal from a failure
 * that may pass. The class adds no state of its own; ids and reports come in with each call.
 */
#include "services/CommandInboxApi.h"

#include "core/DeviceIdentity.h"

namespace wavorly {

namespace {

// Method, URL and body are taken by value, so they live in the coroutine while it is suspended.
// `api` is a bare pointer and has to outlive the task.
QCoro::Task<HttpResponse> sendChecked(const ApiBase *api, QByteArray method, QUrl url, QByteArray body)
{
    auto pending = api->send(method, url, std::optional<QByteArray>(std::move(body)));
    HttpResponse response = co_await std::move(pending);
    ApiBase::check(response);
    co_return response;
}

// Statuses after which the same acknowledgement may well be taken later.
bool worthRetrying(int status)
{
    // True does not mean failure: a 204 gives true and then passes check in ack, a 503 gives true
    // and check throws, and a 404 gives false. Of the 4xx codes, 401, 408 and 429 depend on
    // credentials, timing or load, which can change between attempts.
    return status < 400 || status > 499 || status == 401 || status == 408 || status == 429;
}

} // namespace

// Follows payload.item.station.name and gives up at the first step of the wrong type. The kind is
// not looked at, and an empty name is returned as an empty string, not as none.
std::optional<QString> InboxCommand::stationName() const
{
    const QJsonValue item = payload.value(u"item");
    if (!item.isObject())
        return std::nullopt;
    const QJsonValue station = item.toObject().value(u"station");
    if (!station.isObject())
        return std::nullopt;
    const QJsonValue name = station.toObject().value(u"name");
    if (!name.isString())
        return std::nullopt;
    return name.toString();
}

InboxCommand InboxCommand::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("inbox command"));
    InboxCommand command;
    // A command without an id or kind throws, and PollResult::fromJson does not catch it, so one
    // such command fails the whole poll.
    command.id = r.requiredText(QStringLiteral("id"));
    command.kind = r.requiredText(QStringLiteral("kind"));
    command.payload = r.optionalObject(QStringLiteral("payload")).value_or(QJsonObject());
    command.source = r.text(QStringLiteral("source"), QStringLiteral("api"));
    return command;
}

PollResult PollResult::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("inbox poll"));
    PollResult result;
    // Set before "device" is read, so the label holds both when the whole object is missing and
    // when only its name is.
    result.name = DeviceIdentity::platformName();
    if (const auto device = r.optionalObject(QStringLiteral("device"))) {
        const json::ObjectReader d(*device, QStringLiteral("inbox device"));
        result.remoteControl = d.text(QStringLiteral("remoteControl"), result.remoteControl);
        result.name = d.text(QStringLiteral("name"), result.name);
    }
    // A missing array means no commands, while an entry that is not an object is an error.
    if (const auto commands = r.optionalArray(QStringLiteral("commands"))) {
        for (const QJsonValue &entry : *commands) {
            if (!entry.isObject())
                throw json::JsonError(QStringLiteral("inbox poll: \"commands\" must hold objects"));
            result.commands.append(InboxCommand::fromJson(entry.toObject()));
        }
    }
    result.alarmsRevision = r.number(QStringLiteral("alarmsRevision"));
    return result;
}

// The client waits 40 s while the server is asked to hold a poll for at most 25 s, which leaves 15
// s for connecting and for the answer. Raising kWaitSeconds needs the same care for kTimeout.
CommandInboxApi::CommandInboxApi(QString baseUrl, std::shared_ptr<HttpClient> client)
    : ApiBase(std::move(baseUrl), std::move(client), std::chrono::duration_cast<Milliseconds>(kTimeout))
{
}

// An unknown app version leaves its key out of the body.
QByteArray CommandInboxApi::pollBody(const DeviceReport &report)
{
    return json::Object()
        .add(QStringLiteral("device_id"), report.deviceId)
        .add(QStringLiteral("name"), report.name)
        .add(QStringLiteral("platform"), report.platform)
        .addIf(report.appVersion.has_value(), QStringLiteral("app_version"), report.appVersion)
        .add(QStringLiteral("state"), report.state)
        .add(QStringLiteral("wait"), kWaitSeconds)
        .toJson();
}

QCoro::Task<PollResult> CommandInboxApi::poll(DeviceReport report) const
{
    auto pending = sendChecked(this, "POST", uri(QStringLiteral("/api/inbox/poll")), pollBody(report));
    // Awaited outside the try block, which is there only to turn JSON errors into FormatException;
    // transport and status errors keep their own types.
    const HttpResponse response = co_await std::move(pending);
    try {
        co_return PollResult::fromJson(decodeObject(response));
    } catch (const json::JsonError &e) {
        throw FormatException(e.message());
    }
}

QCoro::Task<void> CommandInboxApi::ack(QString commandId, QString deviceId, bool ok, std::optional<QString> error) const
{
    QString path;
    try {
        // Ids come from the server; encoded, none of them can point the request at another path.
        path = QStringLiteral("/api/inbox/") + segment(commandId) + QStringLiteral("/ack");
    } catch (const std::invalid_argument &) {
        throw InboxAckRejected(QStringLiteral("command id \"%1\" cannot be acknowledged").arg(commandId));
    }
    const QByteArray body = json::Object()
                                .add(QStringLiteral("device_id"), deviceId)
                                .add(QStringLiteral("ok"), ok)
                                .addIf(error.has_value(), QStringLiteral("error"), error)
                                .toJson();
    // Sent without sendChecked, which would throw on a 404 before worthRetrying could sort it out
    // as final.
    auto pending = send("POST", uri(path), std::optional<QByteArray>(body));
    const HttpResponse response = co_await std::move(pending);
    if (!worthRetrying(response.status))
        throw InboxAckRejected(QStringLiteral("HTTP ") + QString::number(response.status));
    check(response);
}

QCoro::Task<void> CommandInboxApi::updateDevice(QString deviceId, std::optional<QString> name,
                                                std::optional<QString> remoteControl) const
{
    // Unlike in ack, an id that segment refuses is not translated here: its std::invalid_argument
    // goes to the caller before anything is sent.
    const QString path = QStringLiteral("/api/devices/") + segment(deviceId);
    // A field without a value is left out of the patch; with neither given, the body is an empty
    // object.
    const QByteArray body = json::Object()
                                .addIf(name.has_value(), QStringLiteral("name"), name)
                                .addIf(remoteControl.has_value(), QStringLiteral("remote_control"), remoteControl)
                                .toJson();
    auto pending = sendChecked(this, "PATCH", uri(path), body);
    co_await std::move(pending);
}

} // namespace wavorly
