#pragma once
// What the command inbox asks of playback: carrying out "play", "stop" and "set_volume", and the
// snapshot of the player that every poll reports.

#include "core/DeviceIdentity.h"
#include "core/Errors.h"
#include "providers/playback/PlayerState.h"
#include "services/CommandInboxApi.h"

#include <QCoroTask>
#include <QJsonObject>
#include <functional>

namespace wavorly {

class AudioNotifier;

// A command that cannot be carried out as sent; its text is "Exception: " and the message.
class InboxCommandException : public WavorlyException
{
public:
    using WavorlyException::WavorlyException;
    QString text() const override { return QStringLiteral("Exception: ") + message(); }
};

// The three playback operations a command may use. Over the playback holder, a play whose start fails
// fails with the player's notice.
struct InboxPlayback
{
    std::function<QCoro::Task<void>(QJsonObject record)> playFromNowPlaying;
    std::function<QCoro::Task<void>()> stop;
    std::function<QCoro::Task<void>(double level)> setVolume;

    static InboxPlayback of(AudioNotifier *audio);
};

// Fails with InboxCommandException for a command it cannot carry out, and with the player's own error
// for an item whose fields have the wrong type. An item of another type plays nothing and succeeds.
QCoro::Task<void> runInboxCommand(InboxCommand command, InboxPlayback playback);

// A station or episode whose stream is not an http or https URL is refused before playback sees it:
// the record comes from the server, and the player would otherwise open mpv's own schemes or local files.
void checkRemoteItem(const QJsonObject &item);

// "playing", then "kind", "stationuuid", "stationName" and "title" where they apply.
json::Value playbackSnapshot(const PlayerState &state);

// None while the device identity is not loaded.
std::optional<DeviceReport> makeDeviceReport(const std::optional<DeviceIdentity> &identity,
                                             const std::optional<QString> &appVersion, const PlayerState &state);

} // namespace wavorly
