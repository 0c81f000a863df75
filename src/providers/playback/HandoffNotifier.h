#pragma once
// The offer to continue here what the user last played on another device (handoffCandidateProvider):
// computed from the account's now-playing record when the account changes, never when playback does.

#include "core/AsyncValue.h"
#include "core/DeviceIdentity.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class AudioNotifier;
class Clock;
class PodcastApi;

struct HandoffCandidate
{
    QJsonObject nowPlaying; // the whole record as read
    QString title;
    int positionSeconds = 0;
    QString deviceName;

    // Continue “<title>” from 12:34 — last played on <device>
    QString bannerText() const;
    // Whole minutes, not folded into hours, then two-digit seconds: 3725 gives "62:05".
    static QString formatPosition(int seconds);
    // The episode's title or the station's name; "last played" for any other item. A title or name that
    // is there but not text fails.
    static QString titleOf(const QJsonObject &item);
    // None for a record that offers nothing to this device at `now`.
    static std::optional<HandoffCandidate> fromRecord(const QJsonObject &record, const QString &thisDeviceId,
                                                      const QDateTime &now);
    bool operator==(const HandoffCandidate &) const = default;
};

class HandoffNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    static constexpr std::chrono::hours kMaxAge{12};

    struct Dependencies
    {
        std::function<std::optional<QString>()> accessToken;
        // Whose tokens are held (QuillonNotifier::account); none while signed out.
        std::function<std::optional<QString>()> account;
        std::function<std::shared_ptr<PodcastApi>()> podcastApi;
        AsyncValue<DeviceIdentity> *deviceIdentity = nullptr;
        AudioNotifier *audio = nullptr;
        std::shared_ptr<Clock> clock;
    };
    explicit HandoffNotifier(Dependencies deps, QObject *parent = nullptr);

    const std::optional<HandoffCandidate> &candidate() const { return candidate_; }
    bool available() const { return candidate_.has_value(); }
    QString text() const { return candidate_ ? candidate_->bannerText() : QString(); }

    // Called when the account changes: the previous account's offer goes at once, and the new
    // account's is asked for. A token refresh asks nothing.
    void onAccountChanged();
    QCoro::Task<void> recompute();
    // Starts the offered item here without waiting.
    Q_INVOKABLE void continuePlayback();

Q_SIGNALS:
    void changed();

private:
    Dependencies deps_;
    std::optional<QString> account_;
    bool started_ = false;
    int generation_ = 0;
    std::optional<HandoffCandidate> candidate_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

public:
    ~HandoffNotifier() override { *alive_ = false; }
};

} // namespace wavorly
