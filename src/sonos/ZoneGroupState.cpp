/*
 * Keeps the zone groups and the speakers' topology attributes in step with what a polled speaker
 * reports. poll asks only once the cache time has run out, processPayload drops a payload equal to
 * the last one after normalize has put it in a fixed order, and rebuild replaces the groups and
 * zone sets. A Rebuild object collects the new state before any of it is applied. The cache time
 * and lastPayload_ advance only after success, so a failed payload is tried again.
 */
#include "sonos/ZoneGroupState.h"

#include "sonos/SonosException.h"
#include "sonos/SonosLogging.h"
#include "sonos/SonosSpeaker.h"
#include "sonos/Xml.h"

#include <QDateTime>
#include <QHash>
#include <algorithm>

namespace wavorly::sonos {

namespace {

// Elements with neither attribute share the empty key and, as the sort is stable, keep their order
// ahead of elements with a key.
QString sortKey(const XmlElement &element)
{
    if (auto coordinator = element.attribute(QStringLiteral("Coordinator")))
        return *coordinator;
    return element.attribute(QStringLiteral("UUID")).value_or(QString());
}

// Makes payloads that differ only in element order compare equal: groups with coordinators B, A
// come out as A, B, and members are ordered by UUID in the same way. Nodes that are not elements
// move to the front in their old order.
void sortChildren(XmlElement &element)
{
    std::vector<XmlNode> others;
    std::vector<XmlNode> elements;
    for (XmlNode &node : element.children)
        (node.element ? elements : others).push_back(std::move(node));
    std::stable_sort(elements.begin(), elements.end(),
                     [](const XmlNode &a, const XmlNode &b) { return sortKey(*a.element) < sortKey(*b.element); });
    for (XmlNode &node : elements)
        sortChildren(*node.element);
    element.children = std::move(others);
    for (XmlNode &node : elements)
        element.children.push_back(std::move(node));
}

// A list used as a set, so that iteration follows the order of insertion.
void addOnce(QList<SonosSpeaker *> &set, SonosSpeaker *speaker)
{
    if (!set.contains(speaker))
        set.append(speaker);
}

// One rebuild's reading: attribute writes are staged and only reach the speakers when the whole payload
// was read, so a payload that fails part-way leaves every speaker and set as it was.
class Rebuild
{
public:
    QList<SonosSpeaker *> allZones;
    QList<SonosSpeaker *> visibleZones;
    QList<ZoneGroup> groups;

    void set(SonosSpeaker *speaker, const QString &name, SpeakerAttribute value)
    {
        // A later value for the same name replaces the earlier. QHash has no dependable iteration
        // order, so order_ records the order in which speakers were first staged.
        staged_[speaker].insert(name, std::move(value));
        if (!order_.contains(speaker))
            order_.append(speaker);
    }

    std::optional<QString> text(SonosSpeaker *speaker, const QString &name) const
    {
        const auto staged = staged_.constFind(speaker);
        // A staged value hides the speaker's own, so later steps see what this payload says. One
        // that is not text gives nothing rather than falling back.
        if (staged != staged_.cend()) {
            const auto it = staged->constFind(name);
            if (it != staged->cend())
                return std::holds_alternative<QString>(*it) ? std::optional<QString>(std::get<QString>(*it))
                                                            : std::nullopt;
        }
        return speaker->textAttribute(name);
    }

    SonosSpeaker *readMember(const XmlElement &element)
    {
        static const QList<std::pair<QString, QString>> copied{
            {QStringLiteral("BootSeq"), QStringLiteral("_bootSeqnum")},
            {QStringLiteral("ChannelMapSet"), QStringLiteral("_channelMap")},
            {QStringLiteral("HTSatChanMapSet"), QStringLiteral("_htSatChanMap")},
            {QStringLiteral("MicEnabled"), QStringLiteral("_micEnabled")},
            {QStringLiteral("UUID"), QStringLiteral("_uid")},
            {QStringLiteral("VoiceConfigState"), QStringLiteral("_voiceConfigState")},
            {QStringLiteral("ZoneName"), QStringLiteral("_playerName")},
        };
        const std::optional<QString> location = element.attributeByLocalName(QStringLiteral("Location"));
        if (!location)
            throw MissingValueError(QStringLiteral("A zone member without Location"));
        const QStringList pieces = location->split(QStringLiteral("//"));
        if (pieces.size() < 2)
            throw MissingValueError(QStringLiteral("A Location without \"//\": ") + *location);
        // With HOST:PORT/path after the double slash, the cut at the first colon leaves HOST.
        SonosSpeaker *speaker = &SonosSpeaker::forIp(pieces.at(1).split(u':').first());
        // A missing attribute stages nothing, so the speaker keeps its earlier value.
        for (const auto &[source, name] : copied)
            if (auto value = element.attributeByLocalName(source))
                set(speaker, name, *value);
        if (const std::optional<QString> uid = text(speaker, QStringLiteral("_uid"))) {
            // Picks this speaker's entry out of each map: uid U1 in U1:LF,LF;U2:RF,RF gives the
            // channel LF,LF. _htSatChanMap comes second, so its entry wins when both maps name the
            // speaker.
            for (const QString &map : {QStringLiteral("_channelMap"), QStringLiteral("_htSatChanMap")}) {
                const QString value = text(speaker, map).value_or(QString());
                if (value.isEmpty())
                    continue;
                for (const QString &entry : value.split(u';'))
                    if (entry.startsWith(*uid))
                        set(speaker, QStringLiteral("_channel"), entry.mid(entry.lastIndexOf(u':') + 1));
            }
        }
        // A missing Invisible attribute also counts as visible.
        if (element.attributeByLocalName(QStringLiteral("Invisible")) != QStringLiteral("1"))
            addOnce(visibleZones, speaker);
        addOnce(allZones, speaker);
        return speaker;
    }

    void readGroup(const XmlElement &group)
    {
        const std::optional<QString> coordinatorUid = group.attribute(QStringLiteral("Coordinator"));
        const std::optional<QString> id = group.attribute(QStringLiteral("ID"));
        if (!coordinatorUid || !id)
            throw MissingValueError(QStringLiteral("A zone group without Coordinator or ID"));
        QList<SonosSpeaker *> members;
        SonosSpeaker *coordinator = nullptr;
        for (const XmlElement *member : group.childElements(QStringLiteral("ZoneGroupMember"))) {
            // Has to come first: it stages _uid, which the coordinator test below reads.
            SonosSpeaker *speaker = readMember(*member);
            set(speaker, QStringLiteral("_isSatellite"), false);
            set(speaker, QStringLiteral("_satelliteParent"), static_cast<SonosSpeaker *>(nullptr));
            const bool isCoordinator = text(speaker, QStringLiteral("_uid")) == coordinatorUid;
            set(speaker, QStringLiteral("_isCoordinator"), isCoordinator);
            if (isCoordinator)
                coordinator = speaker;
            set(speaker, QStringLiteral("_isBridge"),
                member->attributeByLocalName(QStringLiteral("IsZoneBridge")) == QStringLiteral("1"));
            addOnce(members, speaker);
            const QList<const XmlElement *> satellites = member->childElements(QStringLiteral("Satellite"));
            set(speaker, QStringLiteral("_hasSatellites"), !satellites.isEmpty());
            for (const XmlElement *satellite : satellites) {
                // Satellites join the group's members and the zone sets, but _isCoordinator,
                // _isBridge and _hasSatellites are not staged for them here.
                SonosSpeaker *s = readMember(*satellite);
                set(s, QStringLiteral("_isSatellite"), true);
                set(s, QStringLiteral("_satelliteParent"), speaker);
                addOnce(members, s);
            }
        }
        // A group whose coordinator is not among its direct members is left out, while its
        // speakers stay in the zone sets and keep their staged attributes.
        if (coordinator)
            groups.append(ZoneGroup{*id, coordinator, members});
    }

    void apply()
    {
        for (SonosSpeaker *speaker : std::as_const(order_)) {
            const QHash<QString, SpeakerAttribute> &values = staged_[speaker];
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                speaker->setAttribute(it.key(), it.value());
        }
    }

private:
    QHash<SonosSpeaker *, QHash<QString, SpeakerAttribute>> staged_;
    QList<SonosSpeaker *> order_;
};

} // namespace

QString ZoneGroupState::normalize(const QString &xml)
{
    try {
        std::unique_ptr<XmlElement> root = parseXml(xml);
        sortChildren(*root);
        return writeXml(*root);
    } catch (const XmlException &error) {
        // In processPayload the raw text then goes on to rebuild, where parseXml throws for it
        // again, so the failure reaches the caller from there.
        qCWarning(lcZoneGroupState).noquote() << QStringLiteral("Failed to normalize ZGS XML: ") + error.message();
        return xml;
    }
}

void ZoneGroupState::clearZoneGroups()
{
    groups_.clear();
    allZones_.clear();
    visibleZones_.clear();
}

void ZoneGroupState::reset()
{
    clearZoneGroups();
    cacheUntil_ = 0;
    // Has to go along with the sets: if it stayed, an identical payload would be skipped as a
    // duplicate and the sets would remain empty.
    lastPayload_.reset();
    requestCount_ = 0;
    processedCount_ = 0;
}

void ZoneGroupState::rebuild(const QString &normalized)
{
    const std::unique_ptr<XmlElement> root = parseXml(normalized);
    // The groups may sit in a ZoneGroups element or directly below the root.
    const XmlElement *container = root->firstChild(QStringLiteral("ZoneGroups"));
    if (!container)
        container = root.get();
    Rebuild next;
    for (const XmlElement *group : container->childElements(QStringLiteral("ZoneGroup")))
        next.readGroup(*group);
    next.apply();
    allZones_ = next.allZones;
    visibleZones_ = next.visibleZones;
    groups_ = next.groups;
}

void ZoneGroupState::processPayload(const QString &xml, const QString &ip)
{
    ++requestCount_;
    const QString normalized = normalize(xml);
    if (lastPayload_ && *lastPayload_ == normalized) {
        qCDebug(lcZoneGroupState).noquote() << QStringLiteral("Duplicate ZGS received from %1 (poll), ignoring").arg(ip);
        return;
    }
    ++processedCount_;
    qCDebug(lcZoneGroupState).noquote()
        << QStringLiteral("Updating ZGS with poll payload from %1 (%2/%3 processed)").arg(ip).arg(processedCount_).arg(requestCount_);
    rebuild(normalized);
    // Stored only after rebuild succeeded; stored earlier, a payload that threw would be taken for
    // a duplicate next time.
    lastPayload_ = normalized;
}

QCoro::Task<void> ZoneGroupState::poll(SonosSpeaker &speaker)
{
    // Installs the system clock unless another time source was set before.
    if (!nowMs_)
        nowMs_ = [] { return QDateTime::currentMSecsSinceEpoch(); };
    if (now() < cacheUntil_) {
        ++requestCount_;
        qCDebug(lcZoneGroupState).noquote()
            << QStringLiteral("Cache still active (GetZoneGroupState) during poll for %1").arg(speaker.ip());
        co_return;
    }
    ResponseMap answer;
    try {
        // The coroutine may be suspended here, so speaker has to stay alive until the task
        // finishes.
        answer = co_await speaker.zoneGroupTopology().sendCommand(QStringLiteral("GetZoneGroupState"));
    } catch (const SonosUPnPException &error) {
        qCDebug(lcZoneGroupState).noquote() << QStringLiteral("Exception (%1) raised on 'GetZoneGroupState()'").arg(error.message());
        qCWarning(lcZoneGroupState).noquote()
            << QStringLiteral("GetZoneGroupState failed and no event-based fallback exists for %1").arg(speaker.ip());
        throw;
    }
    const auto payload = answer.constFind(QStringLiteral("ZoneGroupState"));
    // Without a payload the cache time is not extended, so the next poll asks again.
    if (payload == answer.cend())
        co_return;
    processPayload(*payload, speaker.ip());
    // Reads the clock anew, so the time spent waiting for the answer does not shorten the cache. A
    // duplicate extends it too, while an exception above skips it.
    cacheUntil_ = now() + cacheSeconds;
    qCDebug(lcZoneGroupState).noquote() << QStringLiteral("Extending ZGS cache by 5s");
}

} // namespace wavorly::sonos
