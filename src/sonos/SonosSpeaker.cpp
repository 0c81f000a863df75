/*
 * Keeps the process-wide table of speakers and turns playback, volume and topology calls into
 * awaited service actions. Transport and volume methods build an ordered argument list, send it
 * through one service of this speaker and reshape the answer map. Topology methods first poll the
 * one shared ZoneGroupState through this speaker, then read either that state or the attributes
 * stored on the speaker. Failures reach the caller as exceptions when the task is awaited.
 */
#include "sonos/SonosSpeaker.h"

#include "sonos/DidlObject.h"
#include "sonos/SonosException.h"
#include "sonos/SonosLogging.h"
#include "sonos/ZoneGroupState.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <algorithm>
#include <map>

namespace wavorly::sonos {

namespace {

// Nothing here erases an entry, and the objects sit behind unique_ptr, so references handed out by
// forIp stay valid as the map grows.
std::map<QString, std::unique_ptr<SonosSpeaker>> &registry()
{
    static std::map<QString, std::unique_ptr<SonosSpeaker>> speakers;
    return speakers;
}

std::map<QString, std::unique_ptr<ZoneGroupState>> &zoneGroupStates()
{
    static std::map<QString, std::unique_ptr<ZoneGroupState>> states;
    return states;
}

} // namespace

bool SonosSpeaker::isIpv4Literal(const QString &ip)
{
    // Exactly four dotted decimal octets, as inet_pton accepts them (no leading zeros, no shorter forms).
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])")));
    return pattern.match(ip).hasMatch();
}

SonosSpeaker &SonosSpeaker::forIp(const QString &ip)
{
    auto &speakers = registry();
    // A hit needs no address check, because only texts that passed it were ever stored as keys.
    if (const auto it = speakers.find(ip); it != speakers.end())
        return *it->second;
    if (!isIpv4Literal(ip))
        throw ArgumentError(QStringLiteral("Not a valid IPv4 address string: ") + ip);
    // The constructor is private, so std::make_unique could not reach it. The speaker is fully
    // built before it enters the map, so a throwing constructor leaves no entry behind.
    std::unique_ptr<SonosSpeaker> speaker(new SonosSpeaker(ip));
    qCDebug(lcCore).noquote() << QStringLiteral("Created SonosSpeaker instance for ip: ") + ip;
    return *speakers.emplace(ip, std::move(speaker)).first->second;
}

qsizetype SonosSpeaker::registeredCount() { return qsizetype(registry().size()); }

// Members are built in the order the header declares them. musicLibrary_ must stay declared after
// contentDirectory_, which it dereferences here. The services receive *this while it is still
// under construction.
SonosSpeaker::SonosSpeaker(QString ip)
    : ip_(std::move(ip)), avTransport_(std::make_unique<AVTransport>(*this)),
      contentDirectory_(std::make_unique<ContentDirectory>(*this)),
      deviceProperties_(std::make_unique<DeviceProperties>(*this)),
      renderingControl_(std::make_unique<RenderingControl>(*this)),
      groupRenderingControl_(std::make_unique<GroupRenderingControl>(*this)),
      zoneGroupTopology_(std::make_unique<ZoneGroupTopology>(*this)), alarmClock_(std::make_unique<AlarmClock>(*this)),
      systemProperties_(std::make_unique<SystemProperties>(*this)),
      musicServices_(std::make_unique<MusicServices>(*this)), audioIn_(std::make_unique<AudioIn>(*this)),
      musicLibrary_(std::make_unique<MusicLibrary>(*this, *contentDirectory_))
{
}

QString SonosSpeaker::toString() const { return QStringLiteral("<SonosSpeaker object at ip ") + ip_ + u'>'; }

void SonosSpeaker::setRequestTimeout(std::chrono::milliseconds timeout)
{
    // The list is written by hand: a service added to the class must be added here too, or it
    // keeps its old limit.
    for (Service *service : std::initializer_list<Service *>{
             avTransport_.get(), contentDirectory_.get(), deviceProperties_.get(), renderingControl_.get(),
             groupRenderingControl_.get(), zoneGroupTopology_.get(), alarmClock_.get(), systemProperties_.get(),
             musicServices_.get(), audioIn_.get()})
        service->setTimeout(timeout);
}

std::optional<SpeakerAttribute> SonosSpeaker::attribute(const QString &name) const
{
    const auto it = attributes_.constFind(name);
    if (it == attributes_.cend())
        return std::nullopt;
    return *it;
}

// Gives nothing both for an unknown name and for a value that is a bool or a speaker pointer;
// without the type check std::get would throw.
std::optional<QString> SonosSpeaker::textAttribute(const QString &name) const
{
    const auto it = attributes_.constFind(name);
    if (it == attributes_.cend() || !std::holds_alternative<QString>(*it))
        return std::nullopt;
    return std::get<QString>(*it);
}

QCoro::Task<void> SonosSpeaker::play()
{
    // The integers pick the int constructor of Argument and travel as the texts "0" and "1".
    const Arguments args{{QStringLiteral("InstanceID"), 0}, {QStringLiteral("Speed"), 1}};
    co_await avTransport_->sendCommand(QStringLiteral("Play"), args);
}

QCoro::Task<void> SonosSpeaker::pause()
{
    const Arguments args{{QStringLiteral("InstanceID"), 0}, {QStringLiteral("Speed"), 1}};
    co_await avTransport_->sendCommand(QStringLiteral("Pause"), args);
}

QCoro::Task<void> SonosSpeaker::stop()
{
    const Arguments args{{QStringLiteral("InstanceID"), 0}, {QStringLiteral("Speed"), 1}};
    co_await avTransport_->sendCommand(QStringLiteral("Stop"), args);
}

QCoro::Task<void> SonosSpeaker::seek(QString timestamp)
{
    // Anchored at both ends of the text: "$" alone would let a trailing line feed through.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9][0-9]?:[0-9][0-9]:[0-9][0-9]")));
    // Only the digit layout is checked: "1:02:03" and "99:99:99" pass, "1:2:3" throws before
    // anything is sent.
    if (!pattern.match(timestamp).hasMatch())
        throw ArgumentError(QStringLiteral("invalid timestamp, use HH:MM:SS format"));
    const Arguments args{{QStringLiteral("InstanceID"), 0}, {QStringLiteral("Unit"), u"REL_TIME"}, {QStringLiteral("Target"), timestamp}};
    co_await avTransport_->sendCommand(QStringLiteral("Seek"), args);
}

// The result is true whenever there is one; a failure shows as an exception. If setUri throws,
// Play is not sent.
QCoro::Task<bool> SonosSpeaker::playUri(bool forceRadio, QString uri, QString title)
{
    co_await setUri(forceRadio, std::move(uri), std::move(title));
    co_await play();
    co_return true;
}

QCoro::Task<void> SonosSpeaker::setUri(bool forceRadio, QString uri, QString title)
{
    QString metadata;
    // Without a title the metadata argument is still sent, as an empty text.
    if (!title.isEmpty()) {
        const DidlAudioBroadcast item(title);
        metadata = toDidlString({&item});
    }
    if (forceRadio) {
        const qsizetype colon = uri.indexOf(u':');
        if (colon > 0)
            uri = QStringLiteral("x-rincon-mp3radio") + uri.mid(colon);
    }
    const Arguments args{{QStringLiteral("InstanceID"), 0}, {QStringLiteral("CurrentURI"), uri}, {QStringLiteral("CurrentURIMetaData"), metadata}};
    co_await avTransport_->sendCommand(QStringLiteral("SetAVTransportURI"), args);
}

QCoro::Task<int> SonosSpeaker::volume()
{
    const Arguments args{{QStringLiteral("InstanceID"), 0}, {QStringLiteral("Channel"), u"Master"}};
    const ResponseMap answer = co_await renderingControl_->sendCommand(QStringLiteral("GetVolume"), args);
    // A missing field reads as volume 0, whereas one that is present but empty or not numeric
    // throws FormatError below.
    const QString text = answer.value(QStringLiteral("CurrentVolume"), QStringLiteral("0"));
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw FormatError(QStringLiteral("CurrentVolume is not an integer: ") + text);
    co_return value;
}

QCoro::Task<void> SonosSpeaker::setVolume(int volume)
{
    // Out-of-range requests are clamped, not refused: 130 is sent as 100 and -5 as 0.
    const Arguments args{{QStringLiteral("InstanceID"), 0}, {QStringLiteral("Channel"), u"Master"}, {QStringLiteral("DesiredVolume"), std::clamp(volume, 0, 100)}};
    co_await renderingControl_->sendCommand(QStringLiteral("SetVolume"), args);
}

QCoro::Task<ResponseMap> SonosSpeaker::getCurrentTransportInfo()
{
    const Arguments args{{QStringLiteral("InstanceID"), 0}};
    const ResponseMap answer =
        co_await avTransport_->sendCommand(QStringLiteral("GetTransportInfo"), args);
    // All three keys are present in the result; a field the answer lacks becomes an empty text.
    ResponseMap info;
    info.insert(QStringLiteral("current_transport_state"), answer.value(QStringLiteral("CurrentTransportState")));
    info.insert(QStringLiteral("current_transport_status"), answer.value(QStringLiteral("CurrentTransportStatus")));
    info.insert(QStringLiteral("current_transport_speed"), answer.value(QStringLiteral("CurrentSpeed")));
    co_return info;
}

QCoro::Task<ResponseMap> SonosSpeaker::getCurrentMediaInfo()
{
    const Arguments args{{QStringLiteral("InstanceID"), 0}};
    const ResponseMap answer =
        co_await avTransport_->sendCommand(QStringLiteral("GetMediaInfo"), args);
    ResponseMap info;
    info.insert(QStringLiteral("uri"), answer.value(QStringLiteral("CurrentURI")));
    // Looked up by iterator so that readMediaChannel can tell absent metadata (nullopt) from
    // metadata that is present but empty.
    const auto metadata = answer.constFind(QStringLiteral("CurrentURIMetaData"));
    info.insert(QStringLiteral("channel"),
                readMediaChannel(metadata == answer.cend() ? std::nullopt : std::optional<QString>(*metadata)));
    co_return info;
}

QCoro::Task<TrackInfo> SonosSpeaker::getCurrentTrackInfo()
{
    const Arguments args{{QStringLiteral("InstanceID"), 0}};
    const ResponseMap answer =
        co_await avTransport_->sendCommand(QStringLiteral("GetPositionInfo"), args);
    co_return readTrackInfo(answer, *musicLibrary_);
}

QString SonosSpeaker::musicSourceFromUri(const QString &uri)
{
    // The first match wins, so order matters where two patterns fit: an x-sonos-vli URI holding
    // both ",airplay:" and ",spotify:" counts as AIRPLAY. Matching is case-sensitive, and
    // "x-sonos-http:" is RADIO only when "sonos" follows directly.
    static const QList<std::pair<QRegularExpression, QString>> sources{
        {QRegularExpression(QStringLiteral("\\A\\z")), QStringLiteral("NONE")},
        {QRegularExpression(QStringLiteral("^x-file-cifs:")), QStringLiteral("LIBRARY")},
        {QRegularExpression(QStringLiteral("^x-rincon-mp3radio:")), QStringLiteral("RADIO")},
        {QRegularExpression(QStringLiteral("^x-sonosapi-stream:")), QStringLiteral("RADIO")},
        {QRegularExpression(QStringLiteral("^x-sonosapi-radio:")), QStringLiteral("RADIO")},
        {QRegularExpression(QStringLiteral("^x-sonosapi-hls:")), QStringLiteral("RADIO")},
        {QRegularExpression(QStringLiteral("^x-sonos-http:sonos")), QStringLiteral("RADIO")},
        {QRegularExpression(QStringLiteral("^aac:")), QStringLiteral("RADIO")},
        {QRegularExpression(QStringLiteral("^hls-radio:")), QStringLiteral("RADIO")},
        {QRegularExpression(QStringLiteral("^https?:")), QStringLiteral("WEB_FILE")},
        {QRegularExpression(QStringLiteral("^x-rincon-stream:")), QStringLiteral("LINE_IN")},
        {QRegularExpression(QStringLiteral("^x-sonos-htastream:")), QStringLiteral("TV")},
        {QRegularExpression(QStringLiteral("^x-sonos-vli:.*,airplay:")), QStringLiteral("AIRPLAY")},
        {QRegularExpression(QStringLiteral("^x-sonos-vli:.*,spotify:")), QStringLiteral("SPOTIFY_CONNECT")},
    };
    for (const auto &[pattern, source] : sources)
        if (pattern.match(uri).hasMatch())
            return source;
    return QStringLiteral("UNKNOWN");
}

ZoneGroupState &SonosSpeaker::zoneGroupState()
{
    auto &states = zoneGroupStates();
    // Indexing inserts a null pointer on the first call, which the next lines fill. The key is
    // fixed, so all speakers share one state.
    auto &state = states[QStringLiteral("default")];
    if (!state)
        state = std::make_unique<ZoneGroupState>();
    return *state;
}

QCoro::Task<QList<ZoneGroup>> SonosSpeaker::allGroups()
{
    co_await zoneGroupState().poll(*this);
    // The caller gets its own list, which later polls do not alter.
    co_return QList<ZoneGroup>(zoneGroupState().groups());
}

QCoro::Task<std::optional<ZoneGroup>> SonosSpeaker::group()
{
    const QList<ZoneGroup> groups = co_await allGroups();
    // Returns a copy of the matching group, since the local list ends with this coroutine. A
    // speaker found in no group yields nullopt.
    for (const ZoneGroup &g : groups)
        if (g.contains(this))
            co_return std::optional<ZoneGroup>(g);
    co_return std::nullopt;
}

QCoro::Task<QList<SonosSpeaker *>> SonosSpeaker::visibleZones()
{
    co_await zoneGroupState().poll(*this);
    co_return QList<SonosSpeaker *>(zoneGroupState().visibleZones());
}

QCoro::Task<bool> SonosSpeaker::isVisible()
{
    const QList<SonosSpeaker *> zones = co_await visibleZones();
    // Comparing pointers is enough, because forIp is the only creator of speakers and keeps one
    // per address.
    co_return zones.contains(this);
}

// Unlike uid, this keeps no copy of its own and goes through poll on every call, so it returns
// whatever name the attribute holds afterwards.
QCoro::Task<QString> SonosSpeaker::playerName()
{
    co_await zoneGroupState().poll(*this);
    const std::optional<QString> name = textAttribute(QStringLiteral("_playerName"));
    if (!name)
        throw MissingValueError(QStringLiteral("No player name for ") + ip_);
    co_return QString(*name);
}

QCoro::Task<QString> SonosSpeaker::uid()
{
    // Once known, the uid is answered without a poll, so it stays the same for the life of the
    // object.
    if (cachedUid_)
        co_return QString(*cachedUid_);
    co_await zoneGroupState().poll(*this);
    const std::optional<QString> value = textAttribute(QStringLiteral("_uid"));
    // Throwing before the cache is filled means a failed lookup is not remembered, and the next
    // call polls again.
    if (!value)
        throw MissingValueError(QStringLiteral("No uid for ") + ip_);
    cachedUid_ = *value;
    co_return QString(*value);
}

} // namespace wavorly::sonos
