#pragma once
// One Sonos speaker, known by its IPv4 address. There is exactly one object per address for the process:
// every caller that names the address shares its services, its cached uid and its topology attributes.

#include "sonos/Cache.h"
#include "sonos/MusicLibrary.h"
#include "sonos/Service.h"
#include "sonos/TrackInfo.h"
#include "sonos/ZoneGroup.h"

#include <QCoroTask>
#include <QHash>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace wavorly::sonos {

class ZoneGroupState;
class SonosSpeaker;

using SpeakerAttribute = std::variant<QString, bool, SonosSpeaker *>;

class SonosSpeaker
{
public:
    static constexpr quint16 defaultPort = 1400;

    // The registered object for `ip`, else a new one that is registered for the rest of the process.
    // Throws ArgumentError "Not a valid IPv4 address string: <ip>" for anything but a dotted IPv4 literal.
    static SonosSpeaker &forIp(const QString &ip);
    static bool isIpv4Literal(const QString &ip);
    static qsizetype registeredCount();

    SonosSpeaker(const SonosSpeaker &) = delete;
    SonosSpeaker &operator=(const SonosSpeaker &) = delete;

    const QString &ip() const { return ip_; }
    QString toString() const;

    // The HTTP port of every service; 1400 for a speaker. Tests point a speaker at a generic renderer.
    quint16 port() const { return port_; }
    void setPort(quint16 port) { port_ = port; }
    // The per-request limit of every service (20 s by default).
    void setRequestTimeout(std::chrono::milliseconds timeout);

    AVTransport &avTransport() { return *avTransport_; }
    ContentDirectory &contentDirectory() { return *contentDirectory_; }
    DeviceProperties &deviceProperties() { return *deviceProperties_; }
    RenderingControl &renderingControl() { return *renderingControl_; }
    GroupRenderingControl &groupRenderingControl() { return *groupRenderingControl_; }
    ZoneGroupTopology &zoneGroupTopology() { return *zoneGroupTopology_; }
    AlarmClock &alarmClock() { return *alarmClock_; }
    SystemProperties &systemProperties() { return *systemProperties_; }
    MusicServices &musicServices() { return *musicServices_; }
    AudioIn &audioIn() { return *audioIn_; }
    MusicLibrary &musicLibrary() { return *musicLibrary_; }

    // Attributes read from the zone group state; only ever overwritten, never removed.
    std::optional<SpeakerAttribute> attribute(const QString &name) const;
    std::optional<QString> textAttribute(const QString &name) const;
    void setAttribute(const QString &name, SpeakerAttribute value) { attributes_.insert(name, std::move(value)); }
    const QHash<QString, SpeakerAttribute> &attributes() const { return attributes_; }

    // Transport and volume.
    QCoro::Task<void> play();
    QCoro::Task<void> pause();
    QCoro::Task<void> stop();
    // `timestamp` as H:MM:SS or HH:MM:SS, else ArgumentError "invalid timestamp, use HH:MM:SS format".
    QCoro::Task<void> seek(QString timestamp);
    QCoro::Task<bool> playUri(bool forceRadio, QString uri, QString title = {});
    // SetAVTransportURI alone, as playUri sends it: a caller that may give up between the two sends Play itself.
    QCoro::Task<void> setUri(bool forceRadio, QString uri, QString title = {});
    QCoro::Task<int> volume();
    QCoro::Task<void> setVolume(int volume);
    QCoro::Task<ResponseMap> getCurrentTransportInfo();
    QCoro::Task<ResponseMap> getCurrentMediaInfo();
    QCoro::Task<TrackInfo> getCurrentTrackInfo();
    static QString musicSourceFromUri(const QString &uri);

    // Topology; every getter but uid's cached answer first polls the shared state through this speaker.
    static ZoneGroupState &zoneGroupState();
    QCoro::Task<QList<ZoneGroup>> allGroups();
    QCoro::Task<std::optional<ZoneGroup>> group();
    QCoro::Task<QList<SonosSpeaker *>> visibleZones();
    QCoro::Task<bool> isVisible();
    QCoro::Task<QString> playerName();
    QCoro::Task<QString> uid();
    std::optional<QString> cachedUid() const { return cachedUid_; }

private:
    explicit SonosSpeaker(QString ip);

    QString ip_;
    quint16 port_ = defaultPort;
    std::unique_ptr<AVTransport> avTransport_;
    std::unique_ptr<ContentDirectory> contentDirectory_;
    std::unique_ptr<DeviceProperties> deviceProperties_;
    std::unique_ptr<RenderingControl> renderingControl_;
    std::unique_ptr<GroupRenderingControl> groupRenderingControl_;
    std::unique_ptr<ZoneGroupTopology> zoneGroupTopology_;
    std::unique_ptr<AlarmClock> alarmClock_;
    std::unique_ptr<SystemProperties> systemProperties_;
    std::unique_ptr<MusicServices> musicServices_;
    std::unique_ptr<AudioIn> audioIn_;
    std::unique_ptr<MusicLibrary> musicLibrary_;
    QHash<QString, SpeakerAttribute> attributes_;
    std::optional<QString> cachedUid_;
};

} // namespace wavorly::sonos
