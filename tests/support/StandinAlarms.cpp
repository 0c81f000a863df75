#include "StandinAlarms.h"

#include "StandinServer.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <QMutexLocker>
#include <QUuid>

namespace wavorly::test {

struct StandinAlarms::State
{
    mutable QMutex mutex;
    QHash<QString, QList<QJsonObject>> rows; // by account, in creation order
    QHash<QString, qint64> revision;
    AlarmOptions options;

    // Strictly later than the last change, so two changes in one millisecond still differ.
    QString touch(const QString &account)
    {
        qint64 now = QDateTime::currentMSecsSinceEpoch();
        now = std::max(now, revision.value(account) + 1);
        revision.insert(account, now);
        return QDateTime::fromMSecsSinceEpoch(now, Qt::UTC).toString(Qt::ISODateWithMs);
    }
    qsizetype find(const QString &account, const QString &rowId) const
    {
        const QList<QJsonObject> &list = rows[account];
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list[i].value(QStringLiteral("id")).toString() == rowId)
                return i;
        return -1;
    }
    void changed(const QString &account)
    {
        if (options.onRevision)
            options.onRevision(revision.value(account));
    }
};

QList<QJsonObject> StandinAlarms::rows(const QString &account) const
{
    QMutexLocker lock(&state_->mutex);
    return state_->rows.value(account);
}

std::optional<QJsonObject> StandinAlarms::row(const QString &account, const QString &rowId) const
{
    QMutexLocker lock(&state_->mutex);
    const qsizetype i = state_->find(account, rowId);
    if (i < 0)
        return std::nullopt;
    return state_->rows[account][i];
}

QString StandinAlarms::add(const QString &account, QJsonObject row)
{
    QMutexLocker lock(&state_->mutex);
    if (!row.contains(QStringLiteral("id")))
        row.insert(QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    state_->rows[account].append(row);
    return row.value(QStringLiteral("id")).toString();
}

void StandinAlarms::update(const QString &account, const QString &rowId, const QJsonObject &changes)
{
    QMutexLocker lock(&state_->mutex);
    const qsizetype i = state_->find(account, rowId);
    if (i < 0)
        return;
    QJsonObject &row = state_->rows[account][i];
    for (auto it = changes.begin(); it != changes.end(); ++it)
        row.insert(it.key(), it.value());
    row.insert(QStringLiteral("updatedAt"), state_->touch(account));
    state_->changed(account);
}

void StandinAlarms::forget(const QString &account, const QString &rowId)
{
    QMutexLocker lock(&state_->mutex);
    const qsizetype i = state_->find(account, rowId);
    if (i >= 0)
        state_->rows[account].removeAt(i);
}

qint64 StandinAlarms::revision(const QString &account) const
{
    QMutexLocker lock(&state_->mutex);
    return state_->revision.value(account);
}

StandinAlarms installAlarmRoutes(StandinServer &server, AlarmOptions options)
{
    auto state = std::make_shared<StandinAlarms::State>();
    state->options = std::move(options);

    server.route("GET", "/api/alarms", [state](const RecordedRequest &request) {
        if (!authorized(request))
            return jsonError("Unauthorized", 401);
        QMutexLocker lock(&state->mutex);
        QJsonArray alarms;
        for (const QJsonObject &row : state->rows.value(caller(request)))
            alarms.append(row);
        return jsonResponse(QJsonObject{{QStringLiteral("alarms"), alarms}});
    });

    server.route("POST", "/api/alarms", [state](const RecordedRequest &request) {
        if (!authorized(request))
            return jsonError("Unauthorized", 401);
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            return jsonError("body must be a JSON object", 400);
        const QJsonObject body = document.object();
        if (!body.value(QStringLiteral("deviceId")).isString() || !body.value(QStringLiteral("localId")).isDouble()
            || !body.value(QStringLiteral("station")).isObject())
            return jsonError("deviceId, localId and station are required", 400);
        const QString account = caller(request);
        QMutexLocker lock(&state->mutex);
        QList<QJsonObject> &rows = state->rows[account];
        qsizetype at = -1;
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].value(QStringLiteral("deviceId")) == body.value(QStringLiteral("deviceId"))
                && rows[i].value(QStringLiteral("localId")) == body.value(QStringLiteral("localId")))
                at = i;
        if (at >= 0 && rows[at].value(QStringLiteral("deleted")).toBool())
            return jsonError("This alarm was cancelled", 410);
        QJsonObject row = at >= 0 ? rows[at] : QJsonObject{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)}};
        for (const char *key : {"deviceId", "localId", "hour", "minute", "days", "station", "enabled", "snoozeMinutes",
                                "rampSeconds"})
            if (body.contains(QLatin1String(key)))
                row.insert(QLatin1String(key), body.value(QLatin1String(key)));
        row.insert(QStringLiteral("deleted"), false);
        row.insert(QStringLiteral("updatedAt"), state->touch(account));
        if (at >= 0)
            rows[at] = row;
        else
            rows.append(row);
        state->changed(account);
        return jsonResponse(row);
    });

    server.route("DELETE", "/api/alarms/*", [state](const RecordedRequest &request) {
        if (!authorized(request))
            return jsonError("Unauthorized", 401);
        const QString rowId = QString::fromUtf8(QByteArray::fromPercentEncoding(request.path.mid(qsizetype(strlen("/api/alarms/")))));
        const QString account = caller(request);
        QMutexLocker lock(&state->mutex);
        const qsizetype i = state->find(account, rowId);
        if (i < 0)
            return jsonError("Not found", 404);
        QJsonObject &row = state->rows[account][i];
        if (row.value(QStringLiteral("deleted")).toBool())
            return jsonError("Already cancelled", 410);
        row.insert(QStringLiteral("deleted"), true);
        row.insert(QStringLiteral("updatedAt"), state->touch(account));
        state->changed(account);
        return StandinResponse::empty(204);
    });

    server.keep({QStringLiteral("alarms"),
                 [state](StandinBlobs &) {
                     QMutexLocker lock(&state->mutex);
                     QJsonObject accounts;
                     for (auto a = state->rows.cbegin(); a != state->rows.cend(); ++a) {
                         QJsonArray rows;
                         for (const QJsonObject &row : a.value())
                             rows.append(row);
                         accounts.insert(a.key(), QJsonObject{{QStringLiteral("rows"), rows},
                                                              {QStringLiteral("revision"), state->revision.value(a.key())}});
                     }
                     return QJsonObject{{QStringLiteral("accounts"), accounts}};
                 },
                 [state](const QJsonObject &kept, const StandinBlobs &) {
                     QMutexLocker lock(&state->mutex);
                     const QJsonObject accounts = kept.value(u"accounts").toObject();
                     for (auto a = accounts.constBegin(); a != accounts.constEnd(); ++a) {
                         QList<QJsonObject> &rows = state->rows[a.key()];
                         for (const QJsonValue &row : a->toObject().value(u"rows").toArray())
                             if (row.isObject())
                                 rows.append(row.toObject());
                         state->revision.insert(a.key(), qint64(a->toObject().value(u"revision").toDouble()));
                     }
                 }});
    return StandinAlarms(state);
}

} // namespace wavorly::test
