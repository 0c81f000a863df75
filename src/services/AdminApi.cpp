#include "services/AdminApi.h"

#include "core/Json.h"


namespace wavorly {

namespace {

using std::chrono::duration_cast;

QString fidPath(qint64 fid, const char16_t *tail)
{
    return QStringLiteral("/api/admin/candidates/") + QString::number(fid) + QString::fromUtf16(tail);
}

QString dupPath(qint64 id, const char16_t *tail)
{
    return QStringLiteral("/api/admin/dups/") + QString::number(id) + QString::fromUtf16(tail);
}

QString stationPath(const QString &uuid, const char16_t *tail = u"")
{
    return QStringLiteral("/api/admin/stations/") + ApiBase::segment(uuid) + QString::fromUtf16(tail);
}

json::Value notesBody(const QString &notes)
{
    return json::Object().addIf(!notes.isEmpty(), QStringLiteral("notes"), notes);
}

// Through our writer, not QJsonDocument: a whole real the reader kept apart (40.0) goes back as 40.0,
// where QJsonDocument would send the reader's nudged form (40.00000000000001).
QByteArray compact(const QJsonObject &object) { return json::Value(QJsonValue(object)).toJson(); }

QList<QJsonObject> stationObjects(const QJsonArray &array)
{
    QList<QJsonObject> out;
    out.reserve(array.size());
    for (const QJsonValue &v : array) {
        if (!v.isObject())
            throw FormatException(QStringLiteral("Expected a list of JSON objects"));
        out.append(v.toObject());
    }
    return out;
}


} // namespace

AdminApi::AdminApi(QString baseUrl, std::shared_ptr<HttpClient> client)
    : ApiBase(std::move(baseUrl), std::move(client), duration_cast<Milliseconds>(kTimeout))
{
}

void AdminApi::throwUnlessOk(const HttpResponse &response)
{
    if (response.status >= 200 && response.status <= 299)
        return;
    QString error = QStringLiteral("HTTP ") + QString::number(response.status);
    try {
        const QJsonValue value = json::parseValue(response.text().toUtf8());
        if (value.isObject() && value.toObject().value(u"error").isString())
            error = value.toObject().value(u"error").toString();
    } catch (const std::exception &) {
        // An unreadable or non-JSON body keeps the status text.
    }
    throw AdminApiException(response.status, error);
}

QCoro::Task<bool> AdminApi::isAdmin() const
{
    auto pending = send("GET", uri(QStringLiteral("/api/admin/me")));
    const HttpResponse response = co_await std::move(pending);
    if (response.status == 401 || response.status == 403)
        co_return false;
    check(response);
    co_return true;
}

QCoro::Task<QJsonObject> AdminApi::object(QByteArray method, QString path, std::optional<QByteArray> body,
                                          std::optional<Milliseconds> timeout) const
{
    auto pending = send(method, uri(path), std::move(body), timeout);
    HttpResponse response = co_await std::move(pending);
    throwUnlessOk(response);
    auto decoding = decodeAnswer(std::move(response), &ApiBase::decodeObject);
    co_return co_await std::move(decoding);
}

QCoro::Task<StationCandidate> AdminApi::candidate(QByteArray method, QString path, json::Value body,
                                                  std::optional<Milliseconds> timeout) const
{
    auto pending = send(method, uri(path), body, timeout);
    const HttpResponse response = co_await std::move(pending);
    throwUnlessOk(response);
    co_return StationCandidate::fromJson(decodeObject(response));
}

QCoro::Task<DupGroup> AdminApi::post(QString path, json::Value body) const
{
    auto pending = send("POST", uri(path), body);
    const HttpResponse response = co_await std::move(pending);
    throwUnlessOk(response);
    co_return DupGroup::fromJson(decodeObject(response));
}

QCoro::Task<QJsonObject> AdminApi::overview() const
{
    co_return co_await object("GET", QStringLiteral("/api/admin/overview"));
}

QCoro::Task<QList<StationCandidate>> AdminApi::listCandidates(int limit, int offset, QString q, QString status) const
{
    QueryParams query{{QStringLiteral("status"), status}};
    if (!q.isEmpty())
        query.append({QStringLiteral("q"), q});
    query.append(page(limit, offset));
    auto pending = send("GET", uri(QStringLiteral("/api/admin/candidates"), query));
    const HttpResponse response = co_await std::move(pending);
    co_return decodeList<StationCandidate>(response, &StationCandidate::fromJson);
}

QCoro::Task<QList<CandidateStat>> AdminApi::candidateStats() const
{
    auto pending = send("GET", uri(QStringLiteral("/api/admin/candidates/stats")));
    const HttpResponse response = co_await std::move(pending);
    co_return decodeList<CandidateStat>(response, &CandidateStat::fromJson);
}

QCoro::Task<QList<CandidateLogEntry>> AdminApi::candidateLog(qint64 fid) const
{
    auto pending = send("GET", uri(fidPath(fid, u"/log")));
    const HttpResponse response = co_await std::move(pending);
    co_return decodeList<CandidateLogEntry>(response, &CandidateLogEntry::fromJson);
}

QCoro::Task<StationCandidate> AdminApi::rejectCandidate(qint64 fid, QString notes) const
{
    co_return co_await candidate("POST", fidPath(fid, u"/reject"), notesBody(notes));
}

QCoro::Task<StationCandidate> AdminApi::resolveCandidate(qint64 fid) const
{
    co_return co_await candidate("POST", fidPath(fid, u"/resolve"), json::Object(), duration_cast<Milliseconds>(kResolveTimeout));
}

QCoro::Task<StationCandidate> AdminApi::setCandidateWebsite(qint64 fid, std::optional<QString> url) const
{
    co_return co_await candidate("PUT", fidPath(fid, u"/website"), json::Object().add(QStringLiteral("url"), url));
}

QCoro::Task<StationCandidate> AdminApi::setCandidateStream(qint64 fid, QString url) const
{
    co_return co_await candidate("PUT", fidPath(fid, u"/stream"), json::Object().add(QStringLiteral("url"), url));
}

QCoro::Task<StationCandidate> AdminApi::promoteCandidate(qint64 fid) const
{
    co_return co_await candidate("POST", fidPath(fid, u"/promote"), json::Object());
}

QCoro::Task<BulkResult> AdminApi::bulkCandidates(QString action, QList<qint64> fids, std::optional<QString> notes) const
{
    std::vector<json::Value> ids;
    ids.reserve(fids.size());
    for (qint64 fid : std::as_const(fids))
        ids.emplace_back(fid);
    const json::Value body = json::Object()
                                 .add(QStringLiteral("action"), action)
                                 .add(QStringLiteral("fids"), json::Value::array(std::move(ids)))
                                 .addIf(notes && !notes->isEmpty(), QStringLiteral("notes"), notes);
    auto pending = send("POST", uri(QStringLiteral("/api/admin/candidates/bulk")), body,
                        duration_cast<Milliseconds>(kBulkTimeout));
    const HttpResponse response = co_await std::move(pending);
    throwUnlessOk(response);
    co_return BulkResult::fromJson(decodeObject(response));
}

QCoro::Task<QList<DupGroup>> AdminApi::listDups(QString dupClass, int limit, int offset, QString q,
                                                QString status) const
{
    QueryParams query{{QStringLiteral("status"), status}, {QStringLiteral("class"), dupClass}};
    if (!q.isEmpty())
        query.append({QStringLiteral("q"), q});
    query.append(page(limit, offset));
    auto pending = send("GET", uri(QStringLiteral("/api/admin/dups"), query));
    const HttpResponse response = co_await std::move(pending);
    co_return decodeList<DupGroup>(response, &DupGroup::fromJson);
}

QCoro::Task<QList<DupStat>> AdminApi::dupStats() const
{
    auto pending = send("GET", uri(QStringLiteral("/api/admin/dups/stats")));
    const HttpResponse response = co_await std::move(pending);
    co_return decodeList<DupStat>(response, &DupStat::fromJson);
}

QCoro::Task<DupGroup> AdminApi::rejectDup(qint64 id, QString notes) const
{
    co_return co_await post(dupPath(id, u"/reject"), notesBody(notes));
}

QCoro::Task<DupGroup> AdminApi::undoDup(qint64 id) const { co_return co_await post(dupPath(id, u"/undo"), json::Object()); }

QCoro::Task<DupGroup> AdminApi::confirmDup(qint64 id, std::optional<QString> canonical, QStringList exclude) const
{
    const json::Value body = json::Object()
                                 .addIf(canonical.has_value(), QStringLiteral("canonical"), canonical)
                                 .addIf(!exclude.isEmpty(), QStringLiteral("exclude"), json::Value::array(exclude));
    co_return co_await post(dupPath(id, u"/confirm"), body);
}

QCoro::Task<QList<QJsonObject>> AdminApi::dupMembers(qint64 id) const
{
    auto pending = send("GET", uri(dupPath(id, u"/members")));
    const HttpResponse response = co_await std::move(pending);
    check(response);
    co_return stationObjects(decodeArray(response));
}

QCoro::Task<void> AdminApi::adopt(QString canonical, QStringList fields, QString from) const
{
    const json::Value body =
        json::Object().add(QStringLiteral("from"), from).add(QStringLiteral("fields"), json::Value::array(fields));
    auto pending = send("POST", uri(stationPath(canonical, u"/adopt")), body);
    const HttpResponse response = co_await std::move(pending);
    throwUnlessOk(response);
}

QCoro::Task<QList<QJsonObject>> AdminApi::listStations(QString listName, int limit, int offset) const
{
    auto pending = send("GET", uri(stationPath(listName), page(limit, offset)));
    const HttpResponse response = co_await std::move(pending);
    throwUnlessOk(response);
    co_return stationObjects(decodeArray(response));
}

QCoro::Task<QList<QJsonObject>> AdminApi::searchAllStations(QString q, int limit, int offset) const
{
    QueryParams query{{QStringLiteral("q"), q}};
    query.append(page(limit, offset));
    auto pending = send("GET", uri(QStringLiteral("/api/admin/stations/search"), query));
    const HttpResponse response = co_await std::move(pending);
    throwUnlessOk(response);
    co_return stationObjects(decodeArray(response));
}

QCoro::Task<QJsonObject> AdminApi::inspector(QString uuid) const { co_return co_await object("GET", stationPath(uuid)); }

QCoro::Task<QJsonObject> AdminApi::promoteUserStation(QString uuid) const
{
    co_return co_await object("POST", stationPath(uuid, u"/promote"), QByteArrayLiteral("{}"),
                  duration_cast<Milliseconds>(kPromoteStationTimeout));
}

QCoro::Task<void> AdminApi::unpromoteUserStation(QString uuid) const
{
    auto pending = send("DELETE", uri(stationPath(uuid, u"/promote")));
    const HttpResponse response = co_await std::move(pending);
    throwUnlessOk(response);
}

QCoro::Task<QJsonObject> AdminApi::putOverride(QString uuid, json::Value override_) const
{
    co_return co_await object("PUT", stationPath(uuid, u"/override"), override_.toJson());
}

QCoro::Task<QJsonObject> AdminApi::deleteOverride(QString uuid) const
{
    co_return co_await object("DELETE", stationPath(uuid, u"/override"));
}

QCoro::Task<QJsonObject> AdminApi::configDoc() const { co_return co_await object("GET", QStringLiteral("/api/admin/config")); }

QCoro::Task<QJsonObject> AdminApi::putConfigDoc(QJsonObject document) const
{
    co_return co_await object("PUT", QStringLiteral("/api/admin/config"), compact(document));
}

} // namespace wavorly
