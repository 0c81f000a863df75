#include "providers/inbox/InboxCommandRunner.h"

#include "audio/AudioEngine.h"
#include "models/PodcastEpisode.h"
#include "models/RadioStation.h"
#include "providers/playback/AudioNotifier.h"

#include <QPointer>
#include <QUrl>

namespace wavorly {

namespace {

// The player's own rule, without the local files it also opens.
bool isWebStream(const QString &text)
{
    const QUrl url(text);
    return AudioEngine::isAllowedUrl(url) && !url.isLocalFile();
}

// The player reports a start that fails as an error notice and ends stopped instead of failing the
// call; the command must not be acknowledged as done then.
QCoro::Task<void> playConfirmed(QPointer<AudioNotifier> audio, QJsonObject record)
{
    auto failure = std::make_shared<std::optional<QString>>();
    QObject watch;
    QObject::connect(audio, &AudioNotifier::stateChanged, &watch, [audio, failure] {
        if (audio && audio->state().errorNotice)
            *failure = audio->state().errorNotice;
    });
    auto playing = audio->playFromNowPlaying(std::move(record));
    co_await std::move(playing);
    if (audio && audio->state().status == PlayStatus::stopped && *failure)
        throw InboxCommandException(**failure);
}

} // namespace

InboxPlayback InboxPlayback::of(AudioNotifier *audio)
{
    InboxPlayback playback;
    playback.playFromNowPlaying = [audio](QJsonObject record) {
        return playConfirmed(QPointer<AudioNotifier>(audio), std::move(record));
    };
    playback.stop = [audio] { return audio->stop(); };
    playback.setVolume = [audio](double level) { return audio->setVolume(level); };
    return playback;
}

void checkRemoteItem(const QJsonObject &item)
{
    const QString type = item.value(u"type").toString();
    if (type == u"radio") {
        const RadioStation station = RadioStation::fromJson(item.value(u"station").toObject());
        if (!isWebStream(station.playUrl()))
            throw InboxCommandException(QStringLiteral("play command's station has no http or https stream"));
    } else if (type == u"podcast") {
        const PodcastEpisode episode = PodcastEpisode::fromJson(item.value(u"episode").toObject());
        if (!isWebStream(episode.audioUrl))
            throw InboxCommandException(QStringLiteral("play command's episode has no http or https audio"));
    }
}

QCoro::Task<void> runInboxCommand(InboxCommand command, InboxPlayback playback)
{
    if (command.kind == u"play") {
        const QJsonValue item = command.payload.value(u"item");
        if (!item.isObject())
            throw InboxCommandException(QStringLiteral("play command has no item"));
        checkRemoteItem(item.toObject());
        QJsonObject record;
        record.insert(QStringLiteral("item"), item);
        auto playing = playback.playFromNowPlaying(record);
        co_await std::move(playing);
    } else if (command.kind == u"stop") {
        auto stopping = playback.stop();
        co_await std::move(stopping);
    } else if (command.kind == u"set_volume") {
        const QJsonValue level = command.payload.value(u"level");
        if (!level.isDouble())
            throw InboxCommandException(QStringLiteral("set_volume has no level"));
        auto setting = playback.setVolume(json::realValue(level));
        co_await std::move(setting);
    } else {
        throw InboxCommandException(QStringLiteral("unsupported command \"%1\"").arg(command.kind));
    }
}

json::Value playbackSnapshot(const PlayerState &state)
{
    json::Object out;
    out.add(QStringLiteral("playing"), state.status == PlayStatus::playing);
    if (state.episode)
        out.add(QStringLiteral("kind"), QStringLiteral("podcast"));
    else if (state.recording)
        out.add(QStringLiteral("kind"), QStringLiteral("recording"));
    else if (state.station)
        out.add(QStringLiteral("kind"), QStringLiteral("radio"));
    if (state.station)
        out.add(QStringLiteral("stationuuid"), state.station->stationUuid);
    // The title of whatever is loaded, not only a station's name.
    if (state.episode)
        out.add(QStringLiteral("stationName"), state.episode->title);
    else if (state.recording)
        out.add(QStringLiteral("stationName"), state.recording->displayTitle());
    else if (state.station)
        out.add(QStringLiteral("stationName"), state.station->name);
    if (state.streamTitle && !state.streamTitle->isEmpty())
        out.add(QStringLiteral("title"), *state.streamTitle);
    return out;
}

std::optional<DeviceReport> makeDeviceReport(const std::optional<DeviceIdentity> &identity,
                                             const std::optional<QString> &appVersion, const PlayerState &state)
{
    if (!identity)
        return std::nullopt;
    DeviceReport report;
    report.deviceId = identity->deviceId;
    report.name = identity->deviceName;
    report.platform = DeviceIdentity::platformTag();
    report.appVersion = appVersion;
    report.state = playbackSnapshot(state);
    return report;
}

} // namespace wavorly
