#include "StandinMedia.h"

#include "StandinServer.h"

#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QtEndian>

#include <cmath>

namespace wavorly::test {

struct StandinMedia::State
{
    mutable QMutex mutex;
    QHash<QString, QJsonObject> positions;
    // Every signed URL handed out: "<id>\n<sig>" → the account that asked for it.
    QHash<QByteArray, QString> signatures;
    QHash<QString, int> audioSeconds;
    StandinMedia::Library library;

    StandinMedia::Library libraryNow() const
    {
        QMutexLocker lock(&mutex);
        return library;
    }

    int secondsOf(const QString &id) const
    {
        QMutexLocker lock(&mutex);
        return audioSeconds.value(id, StandinMedia::recordingAudioSeconds);
    }
};

namespace {

const QByteArray PositionPrefix = QByteArrayLiteral("/api/podcasts/episodes/");
const QByteArray RecordingPrefix = QByteArrayLiteral("/api/recordings/");


// "<prefix><one segment>/<rest>": the id decoded, or none when the path has another shape.
std::optional<QString> idBefore(const QByteArray &path, const QByteArray &prefix, const QByteArray &rest)
{
    if (!path.startsWith(prefix) || !path.endsWith('/' + rest)) return std::nullopt;
    const QByteArray encoded = path.mid(prefix.size(), path.size() - prefix.size() - rest.size() - 1);
    if (encoded.isEmpty() || encoded.contains('/')) return std::nullopt;
    return QString::fromUtf8(QByteArray::fromPercentEncoding(encoded));
}

// The whole file, or the one range "bytes=a-b" / "bytes=a-" that players ask for when they seek.
StandinResponse audioResponse(const RecordedRequest &request, QByteArrayView audio,
                              const QByteArray &contentType = QByteArrayLiteral("audio/wav"))
{
    const qint64 total = audio.size();
    RawHeaders headers{{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
    const std::optional<QByteArray> range = request.header("Range");
    if (!range) {
        StandinResponse response = StandinResponse::text(audio.toByteArray(), 200, contentType);
        response.headers = headers;
        return response;
    }
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("bytes=(\\d+)-(\\d*)")));
    const auto match = pattern.match(QString::fromLatin1(range->trimmed()));
    qint64 first = match.hasMatch() ? match.captured(1).toLongLong() : -1;
    qint64 last = match.hasMatch() && !match.captured(2).isEmpty() ? match.captured(2).toLongLong() : total - 1;
    if (first < 0 || first >= total || last < first) {
        StandinResponse refused = StandinResponse::empty(416);
        refused.headers = {{"Content-Range", "bytes */" + QByteArray::number(total)}};
        return refused;
    }
    last = std::min(last, total - 1);
    StandinResponse response = StandinResponse::text(audio.sliced(first, last - first + 1).toByteArray(), 206, contentType);
    headers.append({"Content-Range", "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last) + '/' +
                                         QByteArray::number(total)});
    response.headers = headers;
    return response;
}

} // namespace

std::optional<QJsonObject> StandinMedia::position(const QString &episodeId) const
{
    QMutexLocker lock(&state_->mutex);
    const auto it = state_->positions.constFind(episodeId);
    if (it == state_->positions.constEnd()) return std::nullopt;
    return *it;
}

void StandinMedia::setPosition(const QString &episodeId, const QJsonObject &document)
{
    QMutexLocker lock(&state_->mutex);
    state_->positions.insert(episodeId, document);
}

StandinResponse StandinMedia::audioAnswer(const RecordedRequest &request, int seconds)
{
    return audioResponse(request, recordingAudio(seconds));
}

void StandinMedia::attachLibrary(Library library)
{
    QMutexLocker lock(&state_->mutex);
    state_->library = std::move(library);
}

void StandinMedia::setAudioSeconds(const QString &recordingId, int seconds)
{
    QMutexLocker lock(&state_->mutex);
    state_->audioSeconds.insert(recordingId, seconds);
}

QByteArray StandinMedia::recordingAudio(int seconds)
{
    const auto build = [](quint32 seconds) {
        constexpr quint32 rate = 8000;
        const quint32 samples = rate * seconds;
        const quint32 dataSize = samples * 2;
        QByteArray out;
        auto u32 = [&out](quint32 v) {
            char b[4];
            qToLittleEndian(v, b);
            out.append(b, 4);
        };
        auto u16 = [&out](quint16 v) {
            char b[2];
            qToLittleEndian(v, b);
            out.append(b, 2);
        };
        out.append("RIFF");
        u32(36 + dataSize);
        out.append("WAVEfmt ");
        u32(16);
        u16(1); // PCM
        u16(1); // mono
        u32(rate);
        u32(rate * 2);
        u16(2);
        u16(16);
        out.append("data");
        u32(dataSize);
        for (quint32 i = 0; i < samples; ++i)
            u16(quint16(qint16(3000 * std::sin(2 * 3.14159265358979 * 440 * i / rate))));
        return out;
    };
    static const QByteArray usual = build(recordingAudioSeconds);
    return seconds == recordingAudioSeconds ? usual : build(quint32(std::max(1, seconds)));
}

StandinMedia installMediaRoutes(StandinServer &server)
{
    auto state = std::make_shared<StandinMedia::State>();
    StandinServer *srv = &server; // the routes live inside the server, so it outlives them

    server.route("GET", PositionPrefix + '*', [state](const RecordedRequest &request) {
        const auto id = idBefore(request.path, PositionPrefix, "position");
        if (!id) return jsonError("not found", 404);
        if (!authorized(request)) return jsonError("unauthorized", 401);
        QMutexLocker lock(&state->mutex);
        const auto it = state->positions.constFind(*id);
        if (it != state->positions.constEnd()) return jsonResponse(*it);
        return jsonResponse({{QStringLiteral("episode_id"), *id},
                             {QStringLiteral("position_seconds"), 0},
                             {QStringLiteral("completed"), false}});
    });
    server.route("PUT", PositionPrefix + '*', [state](const RecordedRequest &request) {
        const auto id = idBefore(request.path, PositionPrefix, "position");
        if (!id) return jsonError("not found", 404);
        if (!authorized(request)) return jsonError("unauthorized", 401);
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &error);
        QJsonObject body = doc.object();
        if (error.error != QJsonParseError::NoError || !doc.isObject() || !body.value(u"position_seconds").isDouble() ||
            !body.value(u"completed").isBool() || !body.value(u"client_updated_at").isString())
            return jsonError("position_seconds, completed and client_updated_at are required", 400);
        body.insert(QStringLiteral("episode_id"), *id);
        QMutexLocker lock(&state->mutex);
        state->positions.insert(*id, body);
        return StandinResponse::empty(204);
    });

    // The library's word on the recording (no library: the tone for any id), or none for a 404.
    auto audioOf = [state](const QString &account, const QString &id) -> std::optional<StandinMedia::LibraryAudio> {
        const StandinMedia::Library library = state->libraryNow();
        if (!library)
            return StandinMedia::LibraryAudio{};
        return library(account, id);
    };
    auto answerAudio = [state](const RecordedRequest &request, const QString &id, const StandinMedia::LibraryAudio &audio) {
        if (audio.buffer.isEmpty())
            return audioResponse(request, StandinMedia::recordingAudio(state->secondsOf(id)));
        return audioResponse(request, QByteArrayView(audio.buffer).sliced(audio.at, audio.length),
                             audio.contentType.isEmpty() ? QByteArrayLiteral("application/octet-stream") : audio.contentType);
    };

    server.route("GET", RecordingPrefix + '*', [state, srv, audioOf, answerAudio](const RecordedRequest &request) {
        if (const auto id = idBefore(request.path, RecordingPrefix, "audio")) {
            if (!authorized(request)) return jsonError("unauthorized", 401);
            const auto audio = audioOf(caller(request), *id);
            if (!audio) return jsonError("Not found", 404);
            return answerAudio(request, *id, *audio);
        }
        if (const auto id = idBefore(request.path, RecordingPrefix, "signed-url")) {
            if (!authorized(request)) return jsonError("unauthorized", 401);
            const QString account = caller(request);
            const auto audio = audioOf(account, *id);
            if (!audio) return jsonError("Not found", 404);
            const QByteArray sig = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
            {
                QMutexLocker lock(&state->mutex);
                state->signatures.insert(id->toUtf8() + '\n' + sig, account);
            }
            const QString url = srv->baseUrl() + QString::fromLatin1(RecordingPrefix) +
                                QString::fromLatin1(QUrl::toPercentEncoding(*id)) +
                                QStringLiteral("/signed-audio?sig=") + QString::fromLatin1(sig);
            const QByteArray type = audio->buffer.isEmpty() ? QByteArrayLiteral("audio/wav")
                                    : audio->contentType.isEmpty() ? QByteArrayLiteral("application/octet-stream")
                                                                   : audio->contentType;
            return jsonResponse({{QStringLiteral("url"), url},
                                 {QStringLiteral("contentType"), QString::fromLatin1(type)},
                                 {QStringLiteral("stream"), false}});
        }
        if (const auto id = idBefore(request.path, RecordingPrefix, "signed-audio")) {
            const QByteArray sig = request.queryValue(QStringLiteral("sig")).value_or(QString()).toUtf8();
            QMutexLocker lock(&state->mutex);
            const auto signature = state->signatures.constFind(id->toUtf8() + '\n' + sig);
            if (sig.isEmpty() || signature == state->signatures.constEnd())
                return jsonError("forbidden", 403);
            const QString account = *signature;
            lock.unlock();
            // Deleted since the URL was signed: gone for the speaker too.
            const auto audio = audioOf(account, *id);
            if (!audio) return jsonError("Not found", 404);
            return answerAudio(request, *id, *audio);
        }
        return jsonError("not found", 404);
    });
    server.keep({QStringLiteral("positions"),
                 [state](StandinBlobs &) {
                     QMutexLocker lock(&state->mutex);
                     QJsonObject positions;
                     for (auto it = state->positions.cbegin(); it != state->positions.cend(); ++it)
                         positions.insert(it.key(), it.value());
                     return QJsonObject{{QStringLiteral("episodes"), positions}};
                 },
                 [state](const QJsonObject &kept, const StandinBlobs &) {
                     QMutexLocker lock(&state->mutex);
                     const QJsonObject positions = kept.value(u"episodes").toObject();
                     for (auto it = positions.constBegin(); it != positions.constEnd(); ++it)
                         if (it->isObject())
                             state->positions.insert(it.key(), it->toObject());
                 }});
    return StandinMedia(state);
}

} // namespace wavorly::test
