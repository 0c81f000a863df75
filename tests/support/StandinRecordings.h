#pragma once
// The stand-in's recordings library: each account's recordings and folders, in memory, under
// "/api/recordings" (the list, the text search, bulk changes, metadata edits, crops, waveforms,
// deletion, multipart uploads, and the folder tree). An account is the caller (caller(): a token's
// subject, or a made-up token); every route answers 401 without one. Uploads keep their audio bytes, which the media
// routes then play back. Waveforms and crops of kept audio come from the decoded sound: the peaks of
// the real samples, a cut as WAV by the audio's own length (bytes that are no audio are cut in
// proportion of the time stamps); a recording without kept audio has no peaks.

#include "StandinMedia.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace wavorly::test {

class StandinServer;

struct RecordingOptions
{
    // Installed before: its audio and signed URLs then answer for the library's recordings only, and
    // play an upload's own bytes.
    std::optional<StandinMedia> media;
    // Every account starts with the demo library (folders and a dozen recordings) the first time it asks.
    bool demo = false;
};

// A handle on the routes' data for tests; copies share it. Safe from any thread.
class StandinRecordings
{
public:
    // An upload may be this large; a larger one gets 413.
    static constexpr qint64 maxUploadBytes = qint64(512) * 1024 * 1024;
    // What all kept uploads together may take; past it an upload gets 507.
    static constexpr qint64 maxKeptBytes = qint64(1024) * 1024 * 1024;
    // The most peaks a waveform has, whatever "buckets" asks.
    static constexpr int maxWaveformBuckets = 10000;

    // The audio bytes the last upload of the recording carried (a crop cuts them too); none when it has
    // none, e.g. a recording that was never uploaded.
    std::optional<QByteArray> audio(const QString &account, const QString &id) const;
    // The account's recordings as GET lists them.
    QList<QJsonObject> recordings(const QString &account) const;
    // Puts a recording (a JSON object with at least "id" and "startedAt") into the account's library.
    void add(const QString &account, const QJsonObject &recording);

    struct State;

private:
    friend StandinRecordings installRecordingRoutes(StandinServer &, const RecordingOptions &);
    explicit StandinRecordings(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// Install after installMediaRoutes: these routes sit inside the media routes' "/api/recordings/*".
StandinRecordings installRecordingRoutes(StandinServer &server, const RecordingOptions &options = {});

} // namespace wavorly::test
