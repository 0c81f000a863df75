#include "services/RecordingsApi.h"

#include "core/MultipartBody.h"
#include "core/Redact.h"

#include <QRegularExpression>

namespace wavorly {

namespace {

QString recordingPath(const QString &id, const QString &rest = {})
{
    return RecordingsApi::path + u'/' + ApiBase::segment(id) + rest;
}

QString folderPath(const QString &id)
{
    return RecordingsApi::path + QStringLiteral("/folders/") + ApiBase::segment(id);
}


Recording recordingFrom(const HttpResponse &response)
{
    return Recording::fromJson(ApiBase::decodeObject(response));
}

RecordingFolder folderFrom(const HttpResponse &response)
{
    return RecordingFolder::fromJson(ApiBase::decodeObject(response));
}

qint64 countFrom(const HttpResponse &response, const QString &key, const QString &context)
{
    if (response.body.trimmed().isEmpty())
        return 0;
    return json::ObjectReader(ApiBase::decodeObject(response), context).integer(key);
}

// The folder id of a change: null for the top level, else the one given, else nothing.
void addFolderId(json::Object &body, const QString &key, bool toRoot, const std::optional<QString> &id)
{
    if (toRoot)
        body.add(key, nullptr);
    else if (id)
        body.add(key, *id);
}

// The body of a download keeps the transport it comes through, which may outlive the client object.
class KeptBodyStream : public HttpBodyStream
{
public:
    KeptBodyStream(std::shared_ptr<HttpBodyStream> inner, std::shared_ptr<HttpClient> transport)
        : inner_(std::move(inner)), transport_(std::move(transport))
    {
    }
    ~KeptBodyStream() override { inner_->cancel(); }
    QCoro::Task<std::optional<QByteArray>> next() override { return inner_->next(); }
    void cancel() override { inner_->cancel(); }

private:
    std::shared_ptr<HttpBodyStream> inner_;
    std::shared_ptr<HttpClient> transport_;
};

} // namespace

UploadFailed::UploadFailed(int status, QString errorText)
    : WavorlyException(QStringLiteral("UploadFailed(%1): %2").arg(status).arg(errorText)), status_(status),
      errorText_(std::move(errorText))
{
}

std::optional<QString> contentDispositionFilename(const QByteArray &header)
{
    static const QRegularExpression quoted(QStringLiteral("filename=\"([^\"]*)\""));
    const QRegularExpressionMatch m = quoted.match(QString::fromUtf8(header));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1);
}

SignedAudioUrl SignedAudioUrl::fromJson(const QJsonObject &json)
{
    const json::ObjectReader r(json, QStringLiteral("signed audio URL"));
    SignedAudioUrl out;
    out.url = r.requiredText(QStringLiteral("url"));
    out.contentType = r.text(QStringLiteral("contentType"), out.contentType);
    out.stream = r.boolean(QStringLiteral("stream"));
    return out;
}

namespace {
// A library of thousands is megabytes of JSON: decoded off the UI thread. A plain function: a lambda
// made inside a coroutine body may be destroyed twice (g++ 12).
QCoro::Task<QList<Recording>> readRecordings(HttpResponse response)
{
    return ApiBase::decodeAnswer(std::move(response), [](const HttpResponse &r) {
        return ApiBase::decodeList<Recording>(r, &Recording::fromJson);
    });
}
} // namespace

RecordingsApi::RecordingsApi(QString baseUrl, std::shared_ptr<HttpClient> client)
    : ApiBase(std::move(baseUrl), std::move(client), std::nullopt)
{
}

QCoro::Task<QList<Recording>> RecordingsApi::list(std::optional<QString> token) const
{
    const QUrl url = uri(path, {}, token);
    auto pending = scrubbed(get(url));
    HttpResponse response = co_await std::move(pending);
    auto decoding = readRecordings(std::move(response));
    co_return co_await std::move(decoding);
}

QCoro::Task<QList<RecordingSearchHit>> RecordingsApi::search(std::optional<QString> token, QString text) const
{
    const QUrl url = uri(path + QStringLiteral("/search"), {{QStringLiteral("q"), text}}, token);
    auto pending = scrubbed(get(url));
    const HttpResponse response = co_await std::move(pending);
    co_return decodeList<RecordingSearchHit>(response, &RecordingSearchHit::fromJson);
}

QCoro::Task<qint64> RecordingsApi::bulk(std::optional<QString> token, QStringList ids, BulkChange change) const
{
    const QUrl url = uri(path + QStringLiteral("/bulk"), {}, token);
    json::Object body;
    body.add(QStringLiteral("ids"), json::Value::array(ids));
    if (change.remove) {
        body.add(QStringLiteral("delete"), true);
    } else {
        json::Object set;
        addFolderId(set, QStringLiteral("folderId"), change.moveToRoot, change.folderId);
        if (!change.addTags.isEmpty())
            set.add(QStringLiteral("addTags"), json::Value::array(change.addTags));
        body.add(QStringLiteral("set"), set.value());
    }
    const json::Value sent = body.value();
    auto pending = scrubbed(send("POST", url, sent));
    const HttpResponse response = co_await std::move(pending);
    check(response, true);
    co_return countFrom(response, QStringLiteral("applied"), QStringLiteral("bulk answer"));
}

QCoro::Task<Recording> RecordingsApi::updateMetadata(std::optional<QString> token, QString id,
                                                     MetadataChange change) const
{
    const QUrl url = uri(recordingPath(id), {}, token);
    json::Object body;
    addFolderId(body, QStringLiteral("folderId"), change.moveToRoot, change.folderId);
    const std::pair<const char *, const std::optional<QString> *> texts[] = {
        {"trackTitle", &change.trackTitle}, {"artist", &change.artist},           {"album", &change.album},
        {"stationName", &change.stationName}, {"description", &change.description},
    };
    for (const auto &[key, value] : texts)
        if (*value)
            body.add(QString::fromLatin1(key), **value);
    if (change.tags)
        body.add(QStringLiteral("tags"), json::Value::array(*change.tags));
    const json::Value sent = body.value();
    auto pending = scrubbed(send("PATCH", url, sent));
    const HttpResponse response = co_await std::move(pending);
    check(response);
    co_return recordingFrom(response);
}

QCoro::Task<Recording> RecordingsApi::crop(std::optional<QString> token, QString id, double startSec,
                                           double endSec) const
{
    const QUrl url = uri(recordingPath(id, QStringLiteral("/crop")), {}, token);
    const json::Value sent = json::Object()
                                 .add(QStringLiteral("startSec"), json::Value::real(startSec))
                                 .add(QStringLiteral("endSec"), json::Value::real(endSec))
                                 .value();
    auto pending = scrubbed(send("POST", url, sent));
    const HttpResponse response = co_await std::move(pending);
    check(response);
    co_return recordingFrom(response);
}

QCoro::Task<QList<double>> RecordingsApi::waveform(std::optional<QString> token, QString id) const
{
    const QUrl url = uri(recordingPath(id, QStringLiteral("/waveform")),
                         {{QStringLiteral("buckets"), QString::number(kWaveformBuckets)}}, token);
    auto pending = scrubbed(get(url));
    const HttpResponse response = co_await std::move(pending);
    check(response);
    const QJsonObject answer = decodeObject(response);
    const QJsonValue peaks = answer.value(QStringLiteral("peaks"));
    QList<double> out;
    if (peaks.isUndefined() || peaks.isNull())
        co_return out;
    if (!peaks.isArray())
        throw json::JsonError(QStringLiteral("waveform: \"peaks\" must be an array, got ") + json::typeName(peaks));
    for (const QJsonValue &peak : peaks.toArray()) {
        if (!peak.isDouble())
            throw json::JsonError(QStringLiteral("waveform: a peak must be a number, got ") + json::typeName(peak));
        out.append(json::realValue(peak));
    }
    co_return out;
}

QCoro::Task<void> RecordingsApi::remove(std::optional<QString> token, QString id) const
{
    const QUrl url = uri(recordingPath(id), {}, token);
    auto pending = scrubbed(send("DELETE", url));
    const HttpResponse response = co_await std::move(pending);
    check(response);
}

QCoro::Task<Recording> RecordingsApi::uploadStream(std::optional<QString> token, Recording recording,
                                                   std::shared_ptr<QIODevice> bytes, qint64 length,
                                                   QString fileName, std::function<void(qint64)> onProgress,
                                                   HttpTimeouts timeouts) const
{
    const QUrl url = uri(recordingPath(recording.id), {}, token);
    recording.filePath.reset(); // a path on this machine means nothing to the server
    const QByteArray metadata = recording.toJson().toJson();
    const qint64 start = bytes->pos();
    const QByteArray boundary = MultipartBody().boundary();
    const auto makeBody = [metadata, fileName, bytes, length, onProgress, boundary] {
        auto body = std::make_shared<MultipartBody>(boundary);
        body->addField("metadata", metadata);
        body->setFile("audio", fileName, "application/octet-stream", bytes, length, onProgress);
        body->open(QIODevice::ReadOnly);
        return body;
    };
    auto body = makeBody();

    HttpRequest request;
    request.method = "PUT";
    request.url = url;
    // The bearer alone of the client's headers: the body says what it is.
    Headers headers;
    if (bearerToken())
        headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + bearerToken()->toUtf8()});
    headers.append({QByteArrayLiteral("Content-Type"), body->contentType()});
    headers.append({QByteArrayLiteral("Content-Length"), QByteArray::number(body->size())});
    request.headers = headers;
    request.bodyStream = body;
    request.replayable = false;
    // After a 401 and a renewed token the client sends it once more, read again from where it began
    // (same boundary, same length, so the headers still hold).
    request.rewindBody = [makeBody, bytes, start]() -> std::shared_ptr<QIODevice> {
        if (bytes->isSequential() || !bytes->seek(start))
            return nullptr;
        return makeBody();
    };
    auto transport = client();
    auto pending = scrubbed(transport->send(std::move(request), timeouts));
    const HttpResponse response = co_await std::move(pending);
    if (response.status >= 200 && response.status <= 299)
        co_return recordingFrom(response);

    QString reason = QStringLiteral("HTTP ") + QString::number(response.status);
    try {
        const QJsonValue error = json::parseObject(response.body).value(QStringLiteral("error"));
        if (error.isString())
            reason = error.toString();
    } catch (const json::JsonError &) {
        // Not a JSON object: the status says it all.
    }
    throw UploadFailed(response.status, reason);
}

QString RecordingsApi::audioUrl(const QString &token, const QString &id) const
{
    // Given as a query parameter rather than as the session value, so it is there with a bearer too.
    return uri(recordingPath(id, QStringLiteral("/audio")), {{QStringLiteral("session"), token}})
        .toString(QUrl::FullyEncoded);
}

QString RecordingsApi::audioUri(const QString &id, bool download) const
{
    QueryParams query;
    if (download)
        query.append({QStringLiteral("download"), QStringLiteral("1")});
    return uri(recordingPath(id, QStringLiteral("/audio")), query).toString(QUrl::FullyEncoded);
}

QMap<QString, QString> RecordingsApi::authHeaders() const
{
    if (!bearerToken())
        return {};
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *bearerToken()}};
}

QCoro::Task<AudioDownload> RecordingsApi::openDownload(std::optional<QString> token, QString id) const
{
    QueryParams query;
    if (!bearerToken())
        query.append({QStringLiteral("session"), token.value_or(QString())});
    query.append({QStringLiteral("download"), QStringLiteral("1")});
    HttpRequest request;
    request.url = uri(recordingPath(id, QStringLiteral("/audio")), query);
    request.headers = headers({}, request.url);
    auto transport = client();
    HttpStreamedResponse response;
    try {
        auto pending = transport->open(std::move(request), HttpTimeouts{});
        response = co_await std::move(pending);
    } catch (const NetworkException &e) {
        throw NetworkException(redactSecrets(e.message()));
    }
    if (!response.body)
        throw NetworkException(QStringLiteral("The download came without a body"));
    if (response.status < 200 || response.status > 299) {
        if (response.body)
            response.body->cancel();
        throw ApiException(QStringLiteral("HTTP ") + QString::number(response.status));
    }
    AudioDownload out;
    if (const auto disposition = response.header(QByteArrayLiteral("Content-Disposition")))
        out.filename = contentDispositionFilename(*disposition);
    if (const auto length = response.header(QByteArrayLiteral("Content-Length"))) {
        bool ok = false;
        const qint64 n = length->trimmed().toLongLong(&ok);
        if (ok && n >= 0)
            out.length = n;
    }
    out.stream = std::make_shared<KeptBodyStream>(response.body, transport);
    co_return out;
}

QCoro::Task<SignedAudioUrl> RecordingsApi::signedAudioUrl(QString token, QString id) const
{
    const QUrl url = uri(recordingPath(id, QStringLiteral("/signed-url")), {}, token);
    auto pending = scrubbed(get(url));
    const HttpResponse response = co_await std::move(pending);
    check(response);
    co_return SignedAudioUrl::fromJson(decodeObject(response));
}

QCoro::Task<QList<RecordingFolder>> RecordingsApi::listFolders(std::optional<QString> token) const
{
    const QUrl url = uri(path + QStringLiteral("/folders"), {}, token);
    auto pending = scrubbed(get(url));
    const HttpResponse response = co_await std::move(pending);
    co_return decodeList<RecordingFolder>(response, &RecordingFolder::fromJson);
}

QCoro::Task<RecordingFolder> RecordingsApi::createFolder(std::optional<QString> token, QString name,
                                                         std::optional<QString> parentId) const
{
    const QUrl url = uri(path + QStringLiteral("/folders"), {}, token);
    const json::Value sent = json::Object()
                                 .add(QStringLiteral("name"), name)
                                 .add(QStringLiteral("parentId"), parentId)
                                 .value();
    auto pending = scrubbed(send("POST", url, sent));
    const HttpResponse response = co_await std::move(pending);
    check(response, true);
    co_return folderFrom(response);
}

QCoro::Task<RecordingFolder> RecordingsApi::updateFolder(std::optional<QString> token, QString id,
                                                         FolderChange change) const
{
    const QUrl url = uri(folderPath(id), {}, token);
    json::Object body;
    if (change.name)
        body.add(QStringLiteral("name"), *change.name);
    addFolderId(body, QStringLiteral("parentId"), change.moveToRoot, change.parentId);
    const json::Value sent = body.value();
    auto pending = scrubbed(send("PATCH", url, sent));
    const HttpResponse response = co_await std::move(pending);
    check(response, true);
    co_return folderFrom(response);
}

QCoro::Task<qint64> RecordingsApi::deleteFolder(std::optional<QString> token, QString id, bool deleteRecordings) const
{
    const QUrl url = uri(folderPath(id),
                         {{QStringLiteral("mode"), deleteRecordings ? QStringLiteral("delete") : QStringLiteral("lift")}},
                         token);
    auto pending = scrubbed(send("DELETE", url));
    const HttpResponse response = co_await std::move(pending);
    check(response, true);
    co_return countFrom(response, QStringLiteral("deletedRecordings"), QStringLiteral("folder deletion answer"));
}

} // namespace wavorly
