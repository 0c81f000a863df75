#pragma once
// The recordings side of the product's API server. For now what playback needs: the audio URL that
// the local player fetches, and the signed URL that a network speaker fetches by itself.
//
// Both URLs carry a credential in their query: never log them or put them into an error text.

#include "core/ApiBase.h"

#include <QJsonObject>
#include <QString>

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

class RecordingsApi : public ApiBase
{
public:
    static inline const QString path = QStringLiteral("/api/recordings");

    // No default time-out: no call of this client is bounded in time by the client itself.
    RecordingsApi(QString baseUrl, std::shared_ptr<HttpClient> client);

    // Every call takes the access token the caller has just read; it travels as the "session" query
    // parameter only when this object holds no bearer token. Ids are percent-encoded as one path segment
    // (an empty id, "." or ".." fails before anything is sent).
    //
    // "<base>/api/recordings/<id>/audio?session=<token>", with no request. The one URL that always
    // carries the token: the players and the download manager that fetch it cannot add headers.
    QString audioUrl(const QString &token, const QString &id) const;
    // "<base>/api/recordings/<id>/audio" with no credential, "?download=1" with `download`; for clients
    // that send authHeaders() along.
    QUrl audioUri(const QString &id, bool download = false) const;
    // {"Authorization": "Bearer <token>"} while this object holds a token, else empty.
    Headers authHeaders() const;
    // GET "/api/recordings/<id>/signed-url". Fails with ApiException "HTTP <code>" (no body) outside
    // 200..299, FormatException when the body is not a JSON object, json::JsonError when it is of the
    // wrong shape; a transport failure reaches the caller with any credential scrubbed from its text.
    QCoro::Task<SignedAudioUrl> signedAudioUrl(QString token, QString id) const;
};

} // namespace wavorly
