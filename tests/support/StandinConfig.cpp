#include "StandinConfig.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMutex>

namespace wavorly::test {

struct StandinConfig::State
{
    mutable QMutex mutex;
    QByteArray document;
    std::optional<QJsonObject> meta;
};

StandinConfig::StandinConfig(const QByteArray &document) : state_(std::make_shared<State>())
{
    // By default a document that names nothing: every flag counts as on and the built-in texts apply.
    state_->document = document.isEmpty() ? QByteArrayLiteral("{\"schemaVersion\":1,\"ttlSeconds\":900}") : document;
}

QByteArray StandinConfig::document() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->document;
}

std::optional<QJsonObject> StandinConfig::meta() const
{
    QMutexLocker lock(&state_->mutex);
    return state_->meta;
}

QByteArray StandinConfig::answer() const
{
    QMutexLocker lock(&state_->mutex);
    QByteArray out = QByteArrayLiteral("{\"doc\":") + state_->document;
    if (state_->meta)
        out += QByteArrayLiteral(",\"meta\":") + QJsonDocument(*state_->meta).toJson(QJsonDocument::Compact);
    return out + '}';
}

StandinResponse StandinConfig::save(const QByteArray &body, const QString &by)
{
    QJsonParseError error{};
    const QJsonDocument parsed = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject())
        return jsonError("the document must be a JSON object", 400);
    const QJsonValue ttl = parsed.object().value(u"ttlSeconds");
    if (!ttl.isUndefined() && !ttl.isDouble())
        return jsonError("ttlSeconds must be a number", 400);
    {
        QMutexLocker lock(&state_->mutex);
        state_->document = body.trimmed();
        state_->meta = QJsonObject{{QStringLiteral("updatedAt"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
                                   {QStringLiteral("updatedBy"), by}};
    }
    return StandinResponse::json(answer());
}

KeptStore StandinConfig::kept() const
{
    const std::shared_ptr<State> state = state_;
    return {QStringLiteral("config"),
            [state](StandinBlobs &) {
                QMutexLocker lock(&state->mutex);
                QJsonObject kept{{QStringLiteral("document"), QString::fromUtf8(state->document)}};
                if (state->meta)
                    kept.insert(QStringLiteral("meta"), *state->meta);
                return kept;
            },
            [state](const QJsonObject &kept, const StandinBlobs &) {
                const QByteArray document = kept.value(u"document").toString().toUtf8();
                if (!QJsonDocument::fromJson(document).isObject())
                    return;
                QMutexLocker lock(&state->mutex);
                state->document = document;
                if (kept.value(u"meta").isObject())
                    state->meta = kept.value(u"meta").toObject();
            }};
}

} // namespace wavorly::test
