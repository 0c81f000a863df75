#pragma once
// The output targets behind sonosProvider: the list of this device and the speakers found, the chosen
// one, and whether a search runs. Discovery never changes the chosen target.

#include "providers/playback/SonosState.h"
#include "sonos/Discovery.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace wavorly {

// How the holder searches: SSDP first, then the subnet scan with (parallel tasks, connect limit in s).
// Tests hand in searches bound to loopback.
struct SonosSearch
{
    std::function<QCoro::Task<std::optional<sonos::SpeakerSet>>()> discover;
    std::function<QCoro::Task<std::optional<sonos::SpeakerSet>>(int, double)> scan;

    static SonosSearch network();
    // Only this machine: the SSDP search goes to 127.0.0.1 and the scan covers 127.0.0.0/24, so
    // nothing leaves the machine (the run command against the local stand-in).
    static SonosSearch loopback();
};

class SonosNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(wavorly::SonosState state READ state NOTIFY stateChanged)

public:
    explicit SonosNotifier(SonosSearch search = SonosSearch::network(), QObject *parent = nullptr);
    ~SonosNotifier() override;

    const SonosState &state() const { return state_; }

    // Never fails towards the caller.
    QCoro::Task<void> discoverSpeakers();
    // Starts discoverSpeakers without waiting for it (for QML).
    Q_INVOKABLE void startDiscovery();
    Q_INVOKABLE void selectTarget(const wavorly::OutputTarget &target);

signals:
    // Every replacement of the state, also one equal to the last (a re-selected target).
    void stateChanged();

private:
    void setState(SonosState next);

    SonosSearch search_;
    SonosState state_;
};

} // namespace wavorly
