#pragma once
// The recordings side of the product's API server: the library list and its text search, bulk changes,
// metadata edits, crops, waveforms, deletions, uploads of new audio, the URLs through which players and
// downloads reach the audio, and the user's folders.
//
// The audio URLs carry a credential in their query: never log them or put them into an error text.

#include "core/ApiBase.h"
#include "models/Recording.h"
#include "models/RecordingFolder.h"
#include "models/ScheduledRecording.h"

#include <QIODevice>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

namespace wavorly {

// The answer of the signed-URL call. fromJson throws (json::JsonError naming the key) without a text
// "url", and for a "contentType" or "stream" of another type; missing or null take the defaults.
struct SignedAudioUrl
{
    QString url;
    QString contentType = QStringLiteral("audio/mpeg");
    bool stream = false; // a live stream: played with the radio scheme and no position to follow

    static SignedAudioUrl fromJson(const QJsonObject &json);
    bool operator==(const SignedAudioUrl &) const = default;
};

// A refused upload: the status, and the server's "error" text when its answer was a JSON object with a
// text "error", else "HTTP <code>". Reads "UploadFailed(<code>): <text>".
class UploadFailed : public WavorlyException
{
public:
    UploadFailed(int status, QString errorText);
    int status() const { return status_; }
    const QString &errorText() const { return errorText_; }
    // Sending the same file again meets the same answer: a 4xx but 401 (a refreshed token may pass),
    // 408 and 429 (a busy server). No answer and a 5xx may pass later.
    bool refusedForGood() const { return isRefusedForGood(status_); }
    static bool isRefusedForGood(int status)
    {
        return status >= 400 && status < 500 && status != 401 && status != 408 && status != 429;
    }

private:
    int status_;
    QString errorText_;
};

// An audio download whose body is still to come; the caller reads `stream` to its end or cancels it.
struct AudioDownload
{
    std::optional<QString> filename; // from the Content-Disposition's quoted filename
    std::optional<qint64> length;    // the Content-Length the server announced
    std::shared_ptr<HttpBodyStream> stream;
};

// What a bulk action changes. With `remove` nothing else is sent.
struct BulkChange
{
    QStringList addTags; // not sent when empty
    bool remove = false;
    std::optional<QString> folderId;
    bool moveToRoot = false; // "folderId": null, whatever folderId says
};

// A metadata edit: only what is given is sent, so the server keeps the rest.
struct MetadataChange
{
    std::optional<QString> folderId;
    bool moveToRoot = false;
    std::optional<QString> trackTitle;
    std::optional<QString> artist;
    std::optional<QString> album;
    std::optional<QString> stationName;
    std::optional<QString> description;
    std::optional<QStringList> tags;
};

struct FolderChange
{
    std::optional<QString> name;
    std::optional<QString> parentId;
    bool moveToRoot = false; // "parentId": null
};

// The filename of a Content-Disposition header: the text at the first place where "filename=" is
// directly followed by a double-quoted text; none without such a place (an unquoted name gives none).
std::optional<QString> contentDispositionFilename(const QByteArray &header);

class RecordingsApi : public ApiBase
{
public:
    static inline const QString path = QStringLiteral("/api/recordings");
    static constexpr int kWaveformBuckets = 2000;

    // No default time-out: no call of this client is bounded in time by the client itself. The HTTP
    // client's own limits still hold for JSON answers (a size cap, and a silence of its idle limit fails).
    RecordingsApi(QString baseUrl, std::shared_ptr<HttpClient> client);

    // Every call takes the access token the caller has just read; it travels as the "session" query
    // parameter only when this object holds no bearer token. Ids are percent-encoded as one path segment
    // (an empty id, "." or ".." fails before anything is sent). Outside 200..299 the plain calls fail
    // with ApiException "HTTP <code>"; the folder calls and bulk with "HTTP <code>: <body>", so that
    // screens can show the server's reason. A transport failure reaches the caller with any credential
    // scrubbed from its text.

    // GET R, in the server's order.
    QCoro::Task<QList<Recording>> list(std::optional<QString> token) const;
    // GET R/search?q=<text>.
    QCoro::Task<QList<RecordingSearchHit>> search(std::optional<QString> token, QString text) const;
    // POST R/bulk; the "applied" count, 0 when absent.
    QCoro::Task<qint64> bulk(std::optional<QString> token, QStringList ids, BulkChange change) const;
    // PATCH R/<id>; the updated recording.
    QCoro::Task<Recording> updateMetadata(std::optional<QString> token, QString id, MetadataChange change) const;
    // POST R/<id>/crop with the seconds as reals; the replaced recording.
    QCoro::Task<Recording> crop(std::optional<QString> token, QString id, double startSec, double endSec) const;
    // GET R/<id>/waveform?buckets=2000; the "peaks", empty when absent or null.
    QCoro::Task<QList<double>> waveform(std::optional<QString> token, QString id) const;
    // DELETE R/<id>.
    QCoro::Task<void> remove(std::optional<QString> token, QString id) const;

    // PUT R/<recording id>, multipart: the text field "metadata" (the recording's JSON without its local
    // "filePath": a path on this machine is nobody else's business) and the file field "audio" with
    // `fileName`, "application/octet-stream" and exactly `length` bytes read from `bytes` (open for
    // reading) as the transport sends them. `onProgress` gets the running total of bytes handed to the
    // transport. A refusal raises UploadFailed; a 2xx answers the stored recording. Beyond the client's
    // idle limit, `timeouts` may bound the whole upload.
    QCoro::Task<Recording> uploadStream(std::optional<QString> token, Recording recording,
                                        std::shared_ptr<QIODevice> bytes, qint64 length, QString fileName,
                                        std::function<void(qint64)> onProgress = {},
                                        HttpTimeouts timeouts = {}) const;

    // "<base>/api/recordings/<id>/audio?session=<token>", with no request. The one URL that always
    // carries the token: the players and the download manager that fetch it cannot add headers.
    QString audioUrl(const QString &token, const QString &id) const;
    // The same audio without a token ("?download=1" with `download`), for use with authHeaders().
    QString audioUri(const QString &id, bool download = false) const;
    // {"Authorization": "Bearer <token>"}, or empty when this object holds no token.
    QMap<QString, QString> authHeaders() const;
    // GET of audioUri(id, true) (with "session" and "download" when this object holds no token), the
    // body left unread.
    QCoro::Task<AudioDownload> openDownload(std::optional<QString> token, QString id) const;

    // GET "/api/recordings/<id>/signed-url". Fails with FormatException when the body is not a JSON
    // object, json::JsonError when it is of the wrong shape.
    QCoro::Task<SignedAudioUrl> signedAudioUrl(QString token, QString id) const;

    // Folders: GET R/folders; POST R/folders; PATCH R/folders/<id>; DELETE R/folders/<id>?mode=delete|lift
    // (the number of recordings the server deleted, 0 when absent).
    QCoro::Task<QList<RecordingFolder>> listFolders(std::optional<QString> token) const;
    QCoro::Task<RecordingFolder> createFolder(std::optional<QString> token, QString name,
                                              std::optional<QString> parentId) const;
    QCoro::Task<RecordingFolder> updateFolder(std::optional<QString> token, QString id, FolderChange change) const;
    QCoro::Task<qint64> deleteFolder(std::optional<QString> token, QString id, bool deleteRecordings) const;

    // Scheduled recordings (RecordingsApiSchedules.cpp), under R/schedules. Bodies carry "startsAt" in
    // UTC with milliseconds and "Z", "durationS" in whole seconds, the weekday bit mask "repeatDays" and
    // the IANA "timeZone" the series repeats in. The list fails with "HTTP <code>", the rest with
    // "HTTP <code>: <body>".
    QCoro::Task<QList<ScheduledRecording>> listSchedules(std::optional<QString> token) const;
    QCoro::Task<ScheduledRecording> createSchedule(std::optional<QString> token, QString stationUuid,
                                                   QDateTime startsAt, std::chrono::seconds duration,
                                                   int repeatDays, QString timeZone) const;
    QCoro::Task<ScheduledRecording> updateSchedule(std::optional<QString> token, QString id, QDateTime startsAt,
                                                   std::chrono::seconds duration, int repeatDays,
                                                   QString timeZone) const;
    // DELETE R/schedules/<id>, "?series=1" for the whole series; the "canceled" count, 0 when absent.
    QCoro::Task<qint64> cancelSchedule(std::optional<QString> token, QString id, bool series) const;
};

} // namespace wavorly
