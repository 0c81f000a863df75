#pragma once
// The stand-in's on-demand media: saved episode positions (kept in memory), the recordings' audio as
// the local player fetches it (token in "session"), the signed URL a speaker fetches without any
// header, and a tiny WAV that every recording id plays (until a recordings library is attached).

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace wavorly::test {

class StandinServer;
struct RecordedRequest;
struct StandinResponse;

// A handle on the routes' data for tests; copies share it. Safe from any thread.
class StandinMedia
{
public:
    // The document last PUT for the episode (the id decoded), with "episode_id" added; none before.
    std::optional<QJsonObject> position(const QString &episodeId) const;
    // What GET answers for the episode from now on, as given.
    void setPosition(const QString &episodeId, const QJsonObject &document);

    // 16-bit mono PCM at 8 kHz: a quiet 440 Hz tone of `recordingAudioSeconds`.
    static constexpr int recordingAudioSeconds = 2;
    static QByteArray recordingAudio(int seconds = recordingAudioSeconds);
    // From now on the recording plays this long (a renderer that plays in real time needs more than 2 s).
    void setAudioSeconds(const QString &recordingId, int seconds);
    // `recordingAudio(seconds)` as a route answers it: whole, or the one byte range asked for.
    static StandinResponse audioAnswer(const RecordedRequest &request, int seconds);

    // A recording's audio as the library holds it: a slice of a buffer an upload kept, shared rather
    // than copied, and its content type; no buffer: the tone.
    struct LibraryAudio
    {
        QByteArray buffer;
        qsizetype at = 0;
        qsizetype length = 0;
        QByteArray contentType;
    };
    // Who may play what: none when the account (the caller, see caller()) has no such recording.
    using Library = std::function<std::optional<LibraryAudio>(const QString &account, const QString &id)>;
    // From now on the audio and signed-URL routes answer 404 for a recording the library lacks, and
    // kept bytes instead of the tone. Without one, every id plays the tone, as tests of playback want.
    void attachLibrary(Library library);

    struct State;

private:
    friend StandinMedia installMediaRoutes(StandinServer &);
    explicit StandinMedia(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// "/api/podcasts/episodes/<id>/position" (GET, PUT) and "/api/recordings/<id>/audio", ".../signed-url"
// and ".../signed-audio" (GET). Both position routes and the audio and signed-URL routes want a bearer
// token or a "session"; the signed audio wants the "sig" its signed URL carried. Audio answers byte
// ranges, so players can seek.
StandinMedia installMediaRoutes(StandinServer &server);

} // namespace wavorly::test
