#pragma once
// What the playback holder and its collaborators read of the rest of the app.

#include "audio/AudioEngine.h"
#include "core/AsyncValue.h"
#include "core/DeviceIdentity.h"

#include <QCoroTask>
#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;
class HttpClient;
class Preferences;
class PodcastApi;
class ProxyApi;
class RadioApi;
class RecordingsApi;
class SonosNotifier;

// What playback reads of the account: the current token, its expiry, and the one shared refresh.
struct AudioAccount
{
    std::function<std::optional<QString>()> accessToken;
    std::function<std::optional<QDateTime>()> tokenExpiry;
    std::function<QCoro::Task<std::optional<QString>>()> refreshAccessToken;
};

struct AudioNotifierDependencies
{
    AudioAccount account;
    // The API clients as they are now, on the token of the moment.
    std::function<std::shared_ptr<ProxyApi>()> proxyApi;
    std::function<std::shared_ptr<RadioApi>()> radioApi;
    std::function<std::shared_ptr<PodcastApi>()> podcastApi;
    std::function<std::shared_ptr<RecordingsApi>()> recordingsApi;
    // The local file of a finished episode download or recording copy, checked at the moment of asking.
    std::function<std::optional<QString>(const QString &episodeId)> episodeFile;
    std::function<std::optional<QString>(const QString &recordingId)> recordingFile;
    // For the relay's playlist and now-playing document: no token goes there.
    std::shared_ptr<HttpClient> plainClient;
    std::shared_ptr<Clock> clock;
    SonosNotifier *sonos = nullptr; // none: this device is the only output
    std::shared_ptr<Preferences> preferences; // "localVolume" and "playbackSpeed"; none keeps nothing
    AsyncValue<DeviceIdentity> *deviceIdentity = nullptr;
    AudioEngine::Options engine;
    // The API base URL as the account settings hold it; a speaker fetches relay casts from there.
    QString syncServerHost;

    std::optional<QString> currentToken() const { return account.accessToken ? account.accessToken() : std::nullopt; }
};

} // namespace wavorly
