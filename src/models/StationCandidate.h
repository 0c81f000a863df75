#pragma once
// Station candidates: US stations known to Wikidata with an FCC facility ID that the server's nightly
// resolver turns into catalogue stations, or holds for an administrator. With their history rows, the
// per-status counts and the outcome of a bulk action. Values only; nothing here talks to the network.

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace wavorly {

struct CandidateHint
{
    QString lead;
    QString url;
    bool operator==(const CandidateHint &) const = default;
};

struct StationCandidate
{
    Q_GADGET
    Q_PROPERTY(qint64 fid MEMBER fccFacilityId CONSTANT)
    Q_PROPERTY(QString status MEMBER status CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool isLinked READ isLinked CONSTANT)
    Q_PROPERTY(bool isHeld READ isHeld CONSTANT)

public:
    // Settings: where the FCC public files and Wikidata's items live.
    static constexpr const char16_t *kFccPublicFileBase = u"https://publicfiles.fcc.gov/";
    static constexpr const char16_t *kWikidataBase = u"https://www.wikidata.org";

    qint64 fccFacilityId = 0;
    QString wikidataQid;
    std::optional<QString> callsign;
    QString label;
    std::optional<QString> website;
    std::optional<QString> websiteOverride;
    std::optional<QString> city;
    std::optional<QString> state;
    QStringList formats;
    std::optional<QString> frequency;
    std::optional<QString> band;
    std::optional<QString> owner;
    QString status = QStringLiteral("new");
    qint64 attempts = 0;
    std::optional<QDateTime> nextAttemptAt;
    std::optional<QString> streamUrl;
    std::optional<QString> resolver;
    std::optional<QString> codec;
    qint64 bitrate = 0;
    std::optional<QString> icyName;
    std::optional<QString> stationuuid;
    std::optional<QString> stationName;
    std::optional<bool> stationListed;
    std::optional<QString> stationSource;
    std::optional<QDateTime> seededAt;
    std::optional<QDateTime> resolvedAt;
    std::optional<QString> notes;

    // Throws json::JsonError for a value of a wrong type (a "status" that is a number, ...).
    static StationCandidate fromJson(const QJsonObject &object);
    static QString statusLabel(const QString &status);
    // The statuses of the queue's chips, in order ("all" last).
    static QStringList queueStatuses();

    QString title() const;
    std::optional<QString> formattedFrequency() const;
    std::optional<QString> baseCall() const;
    QList<CandidateHint> hints() const;
    QString place() const;
    std::optional<QString> fccPublicFileUrl() const;
    QString wikidataUrl() const;
    bool isLinked() const { return status == u"promoted" || status == u"matched"; }
    bool canReject() const { return !isLinked(); }
    bool canResolve() const { return !isLinked(); }
    bool isHeld() const { return status == u"resolved"; }

    bool operator==(const StationCandidate &) const = default;
};

struct CandidateLogEntry
{
    std::optional<QDateTime> at;
    QString event;
    QString actor;
    std::optional<QString> detail;

    static CandidateLogEntry fromJson(const QJsonObject &object);
    bool operator==(const CandidateLogEntry &) const = default;
};

struct CandidateStat
{
    QString status;
    qint64 count = 0;

    static CandidateStat fromJson(const QJsonObject &object);
    bool operator==(const CandidateStat &) const = default;
};

struct BulkResult
{
    QList<qint64> ok;
    // In the order of the answer; a facility ID met twice keeps its first place and the later text.
    QList<std::pair<qint64, QString>> failed;

    static BulkResult fromJson(const QJsonObject &object);
    bool operator==(const BulkResult &) const = default;
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::StationCandidate)
Q_DECLARE_METATYPE(wavorly::CandidateLogEntry)
Q_DECLARE_METATYPE(wavorly::CandidateStat)
