#pragma once
// The admin console's one way to the server: every "/api/admin/" endpoint as one request, no state, no
// cache, no retries. One object exists per access token (adminApiProvider).
//
// Refusals come in two forms. Decisions, editors and the overview raise AdminApiException carrying the
// server's "error" text; the queues' lists, the statistics, a candidate's history and a group's members
// raise the plain ApiException "HTTP <code>", so the server's text never shows there.
// Ids that name one thing (uuids, list names) go into their path as one percent-encoded segment.

#include "core/ApiBase.h"
#include "models/DupGroup.h"
#include "models/StationCandidate.h"

#include <QJsonObject>
#include <QStringList>

namespace wavorly {

class AdminApiException : public WavorlyException
{
public:
    AdminApiException(int statusCode, const QString &error)
        : WavorlyException(error), statusCode_(statusCode), error_(error)
    {
    }
    int statusCode() const { return statusCode_; }
    const QString &error() const { return error_; }
    // The server's own words, without any prefix.
    QString text() const override { return error_; }

private:
    int statusCode_;
    QString error_;
};

class AdminApi : public ApiBase
{
public:
    static constexpr std::chrono::seconds kTimeout{30};
    static constexpr std::chrono::seconds kPromoteStationTimeout{60};
    static constexpr std::chrono::seconds kBulkTimeout{120};
    static constexpr std::chrono::seconds kResolveTimeout{240};

    AdminApi(QString baseUrl, std::shared_ptr<HttpClient> client);

    // GET "/api/admin/me": false for 401 and 403, true for any 2xx; other statuses fail with "HTTP <code>".
    QCoro::Task<bool> isAdmin() const;
    QCoro::Task<QJsonObject> overview() const;

    QCoro::Task<QList<StationCandidate>> listCandidates(int limit, int offset, QString q, QString status) const;
    QCoro::Task<QList<CandidateStat>> candidateStats() const;
    QCoro::Task<QList<CandidateLogEntry>> candidateLog(qint64 fid) const;
    // Empty notes send {}.
    QCoro::Task<StationCandidate> rejectCandidate(qint64 fid, QString notes) const;
    QCoro::Task<StationCandidate> resolveCandidate(qint64 fid) const;
    // None clears the administrator's website.
    QCoro::Task<StationCandidate> setCandidateWebsite(qint64 fid, std::optional<QString> url) const;
    QCoro::Task<StationCandidate> setCandidateStream(qint64 fid, QString url) const;
    QCoro::Task<StationCandidate> promoteCandidate(qint64 fid) const;
    // The ids go out in the order given; notes only when given and not empty.
    QCoro::Task<BulkResult> bulkCandidates(QString action, QList<qint64> fids, std::optional<QString> notes) const;

    QCoro::Task<QList<DupGroup>> listDups(QString dupClass, int limit, int offset, QString q, QString status) const;
    QCoro::Task<QList<DupStat>> dupStats() const;
    QCoro::Task<DupGroup> rejectDup(qint64 id, QString notes) const;
    QCoro::Task<DupGroup> undoDup(qint64 id) const;
    // "canonical" only when given, "exclude" only when not empty.
    QCoro::Task<DupGroup> confirmDup(qint64 id, std::optional<QString> canonical, QStringList exclude) const;
    QCoro::Task<QList<QJsonObject>> dupMembers(qint64 id) const;
    QCoro::Task<void> adopt(QString canonical, QStringList fields, QString from) const;

    QCoro::Task<QList<QJsonObject>> listStations(QString listName, int limit, int offset) const;
    QCoro::Task<QList<QJsonObject>> searchAllStations(QString q, int limit, int offset) const;
    QCoro::Task<QJsonObject> inspector(QString uuid) const;
    QCoro::Task<QJsonObject> promoteUserStation(QString uuid) const;
    QCoro::Task<void> unpromoteUserStation(QString uuid) const;
    // The body goes out with its members in the order given.
    QCoro::Task<QJsonObject> putOverride(QString uuid, json::Value override_) const;
    QCoro::Task<QJsonObject> deleteOverride(QString uuid) const;
    QCoro::Task<QJsonObject> configDoc() const;
    QCoro::Task<QJsonObject> putConfigDoc(QJsonObject document) const;

    // Returns for 2xx; else AdminApiException with the body's "error" text when it is one, "HTTP <code>" otherwise.
    static void throwUnlessOk(const HttpResponse &response);

private:
    QCoro::Task<StationCandidate> candidate(QByteArray method, QString path, json::Value body,
                                            std::optional<Milliseconds> timeout = {}) const;
    QCoro::Task<DupGroup> post(QString path, json::Value body) const;
    QCoro::Task<QJsonObject> object(QByteArray method, QString path, std::optional<QByteArray> body = {},
                                    std::optional<Milliseconds> timeout = {}) const;
};

} // namespace wavorly
