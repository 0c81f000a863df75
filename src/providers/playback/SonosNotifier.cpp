#include "providers/playback/SonosNotifier.h"

#include "sonos/SonosSpeaker.h"

#include <QDebug>
#include <QPointer>

namespace wavorly {

SonosSearch SonosSearch::network()
{
    return {[] { return sonos::discover(); },
            [](int maxThreads, double timeout) { return sonos::scanNetwork(maxThreads, timeout); }};
}

SonosSearch SonosSearch::loopback()
{
    return {[] {
                sonos::DiscoveryOptions options;
                options.interfaceAddresses = QStringList{QStringLiteral("127.0.0.1")};
                options.target = QHostAddress(QHostAddress::LocalHost);
                return sonos::discover(options);
            },
            [](int maxThreads, double timeout) {
                sonos::ScanOptions options;
                options.networksToScan = QStringList{QStringLiteral("127.0.0.0/24")};
                options.localAddresses = QStringList{QStringLiteral("127.0.0.1")};
                return sonos::scanNetwork(maxThreads, timeout, options);
            }};
}

SonosNotifier::SonosNotifier(SonosSearch search, QObject *parent) : QObject(parent), search_(std::move(search)) {}

SonosNotifier::~SonosNotifier() = default;

void SonosNotifier::setState(SonosState next)
{
    state_ = std::move(next);
    emit stateChanged();
}

void SonosNotifier::selectTarget(const OutputTarget &target) { setState(state_.copyWith(std::nullopt, target)); }

void SonosNotifier::startDiscovery() { (void)discoverSpeakers(); }

QCoro::Task<void> SonosNotifier::discoverSpeakers()
{
    QPointer<SonosNotifier> self(this);
    setState(state_.copyWith(std::nullopt, std::nullopt, true));
    // The search functions outlive a disposed holder for as long as this run needs them.
    const SonosSearch search = search_;
    QList<OutputTarget> list{OutputTarget::local()};
    bool failed = false;
    try {
        std::optional<sonos::SpeakerSet> found = co_await search.discover();
        if (!found || found->isEmpty())
            found = co_await search.scan(64, 1.0);
        for (sonos::SonosSpeaker *speaker : found.value_or(sonos::SpeakerSet{})) {
            QString name;
            try {
                name = co_await speaker->playerName();
            } catch (const std::exception &) {
                name = speaker->ip();
            }
            list.append(OutputTarget{speaker->ip(), name, speaker});
        }
    } catch (const std::exception &error) {
        qInfo().noquote() << "[sonos] speaker search failed:" << QString::fromUtf8(error.what());
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        setState(state_.copyWith(std::nullopt, std::nullopt, false));
    else
        setState(state_.copyWith(list, std::nullopt, false));
}

} // namespace wavorly
