#include "StandinFeedback.h"

#include "StandinServer.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <QMutexLocker>

namespace wavorly::test {

struct StandinFeedback::State
{
    mutable QMutex mutex;
    QList<QJsonObject> received;
};

QList<QJsonObject> StandinFeedback::received() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->received;
}

StandinFeedback installFeedbackRoutes(StandinServer &server)
{
    auto state = std::make_shared<StandinFeedback::State>();
    server.route("POST", "/api/feedback", [state](const RecordedRequest &request) {
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return jsonError("body must be a JSON object", 400);
        const QJsonObject body = document.object();
        if (!body.value(QStringLiteral("message")).isString() || body.value(QStringLiteral("message")).toString().trimmed().isEmpty())
            return jsonError("message is required", 400);
        for (const char *key : {"appVersion", "platform", "deviceInfo"})
            if (!body.value(QLatin1String(key)).isString())
                return jsonError("appVersion, platform and deviceInfo are required", 400);
        const QJsonValue contact = body.value(QStringLiteral("contact"));
        if (!contact.isUndefined() && !contact.isString())
            return jsonError("contact must be a string", 400);
        qsizetype id = 0;
        {
            QMutexLocker lock(&state->mutex);
            state->received.append(body);
            id = state->received.size();
        }
        return jsonResponse(QJsonObject{{QStringLiteral("id"), qint64(id)}}, 201);
    });
    return StandinFeedback(state);
}

} // namespace wavorly::test
