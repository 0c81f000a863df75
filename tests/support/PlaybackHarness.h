#pragma once
// One playback holder over the real libmpv (null output) with everything it reads under a test's
// control: the account's token and its refresh, the stand-in server's API, the clock.

#include "SampleValues.h"
#include "StandinServer.h"
#include "core/Async.h"
#include "core/Clock.h"
#include "core/HttpClient.h"
#include "core/Preferences.h"
#include "providers/playback/AudioNotifier.h"
#include "services/PodcastApi.h"
#include "services/ProxyApi.h"
#include "services/RadioApi.h"
#include "services/RecordingsApi.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <map>

namespace wavorly::test {

inline constexpr int PlayTimeoutMs = 15000;

// One holder with everything it reads under the test's control.
struct Harness
{
    StandinServer &server;
    std::shared_ptr<Clock> clock;
    std::optional<QString> token;
    std::optional<QDateTime> expiry;
    int refreshes = 0;
    std::optional<QString> refreshedToken;
    // Which installation this is; two harnesses with different ids are two of the user's devices.
    QString deviceId = QStringLiteral("0e3c53b4-7a3b-4c1e-9a51-1f1f0c0d0e0f");
    AsyncValue<DeviceIdentity> identity{[this]() -> QCoro::Task<DeviceIdentity> {
        co_return DeviceIdentity{deviceId, QStringLiteral("Linux")};
    }};
    QTemporaryDir dir;
    std::shared_ptr<Preferences> preferences;
    std::unique_ptr<AudioNotifier> audio;
    QList<PlayerState> states;
    // Finished downloads and offline copies by id.
    std::map<QString, QString> episodeFiles;
    std::map<QString, QString> recordingFiles;

    // `stored` is written to the preferences before the holder reads them.
    // `sonos`, when given, is the output-target holder the player follows.
    // `audioOutput` is the player's mpv output: "null" plays without a sound device.
    Harness(StandinServer &s, std::shared_ptr<Clock> c, std::function<void(Preferences &)> stored = {},
            SonosNotifier *sonos = nullptr, const QString &audioOutput = QStringLiteral("null"))
        : server(s), clock(std::move(c)),
          preferences(std::make_shared<Preferences>(dir.filePath(QStringLiteral("prefs.ini"))))
    {
        if (stored)
            stored(*preferences);
        auto plain = std::make_shared<PlatformHttpClient>();
        AudioNotifierDependencies deps;
        deps.account.accessToken = [this] { return token; };
        deps.account.tokenExpiry = [this] { return expiry; };
        deps.account.refreshAccessToken = [this]() -> QCoro::Task<std::optional<QString>> {
            ++refreshes;
            // A refresh takes a moment, as it does against the provider.
            Wakeup later;
            QTimer::singleShot(100, [&later] { later.fire(); });
            co_await later;
            if (refreshedToken)
                token = refreshedToken;
            co_return std::optional<QString>(refreshedToken);
        };
        const QString base = server.baseUrl();
        deps.proxyApi = [this, base, plain] {
            auto api = std::make_shared<ProxyApi>(base, plain);
            api->setBearerToken(token);
            return api;
        };
        deps.radioApi = [base, plain] { return std::make_shared<RadioApi>(base, plain); };
        deps.podcastApi = [this, base, plain] {
            auto api = std::make_shared<PodcastApi>(base, plain);
            api->setBearerToken(token);
            return api;
        };
        deps.recordingsApi = [this, base, plain] {
            auto api = std::make_shared<RecordingsApi>(base, plain);
            api->setBearerToken(token);
            return api;
        };
        deps.episodeFile = [this](const QString &id) -> std::optional<QString> {
            const auto it = episodeFiles.find(id);
            return it == episodeFiles.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        deps.recordingFile = [this](const QString &id) -> std::optional<QString> {
            const auto it = recordingFiles.find(id);
            return it == recordingFiles.end() ? std::nullopt : std::optional<QString>(it->second);
        };
        deps.plainClient = plain;
        deps.clock = clock;
        deps.preferences = preferences;
        deps.deviceIdentity = &identity;
        deps.engine.audioOutput = audioOutput;
        deps.sonos = sonos;
        deps.syncServerHost = base;
        audio = std::make_unique<AudioNotifier>(std::move(deps));
        QObject::connect(audio.get(), &AudioNotifier::stateChanged, [this] { states << audio->state(); });
    }

    // Starts still waiting on the player are woken by its release and end on the next turns of the
    // event loop; give them those turns, or their frames outlive the test.
    ~Harness()
    {
        audio.reset();
        QElapsedTimer spin;
        spin.start();
        while (spin.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    ManualClock &manual() { return static_cast<ManualClock &>(*clock); }
    const PlayerState &state() const { return audio->state(); }
    void signIn(qint64 secondsLeft = 3600)
    {
        token = QStringLiteral("access-token-1");
        expiry = clock->now().addSecs(secondsLeft);
    }
};

// The local player is done with its item (ended, or failed to open one).
inline bool ended(Harness &h)
{
    const auto s = h.audio->player().state();
    return s == AudioEngine::State::Ended || s == AudioEngine::State::Error || s == AudioEngine::State::Idle;
}


} // namespace wavorly::test
