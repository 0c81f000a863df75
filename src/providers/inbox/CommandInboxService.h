#pragma once
// Keeps this device connected to its command inbox (commandInboxProvider) while remote control makes
// sense: the "remoteControl" flag is on, the user is signed in, and the app is in the foreground or
// playing. It long-polls, carries out what arrives through the command runner, acknowledges every
// command with its outcome, and asks the user before commands run while nobody has decided.
//
// Generation rule: every change of the run rule that starts or stops the loop bumps the counter; a loop
// whose generation is stale ends at its next check and drops a poll answer that arrives late, unread.

#include "services/CommandInboxApi.h"

#include <QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QObject>
#include <QVariant>
#include <chrono>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace wavorly {

class Clock;
class Preferences;
class Wakeup;

enum class RemoteControlConsent { unset, allowed, denied };
QString consentName(RemoteControlConsent consent);
// "allowed" and "denied" by name; anything else (or nothing) is unset.
RemoteControlConsent consentFromName(const std::optional<QString> &name);

struct CommandInboxState
{
    bool polling = false;
    RemoteControlConsent consent = RemoteControlConsent::unset;
    std::optional<InboxCommand> pendingPrompt;
    std::optional<QString> notice;
    std::optional<QString> deviceName;

    struct Changes
    {
        std::optional<bool> polling{};
        std::optional<RemoteControlConsent> consent{};
        std::optional<InboxCommand> pendingPrompt{};
        bool clearPendingPrompt = false;
        std::optional<QString> notice{};
        bool clearNotice = false;
        std::optional<QString> deviceName{};
        bool clearDeviceName = false;
    };
    // A clear flag wins over a value.
    CommandInboxState copyWith(const Changes &changes) const;
    bool operator==(const CommandInboxState &) const = default;
};

class ConsentStore
{
public:
    virtual ~ConsentStore() = default;
    virtual QCoro::Task<RemoteControlConsent> load() = 0;
    virtual QCoro::Task<void> save(RemoteControlConsent consent) = 0;
};

// The consent in the preferences under "remote_control_consent", for the account signed in: a JSON
// object of account and consent name ({"<account>":"allowed"}). Consent is an access right, so an
// account that has not decided is asked, whatever another account allowed here; nobody signed in has
// none, and nothing is stored for nobody. A plain name that an older version stored for the device
// alone is nobody's decision: it reads as unset for every account until one decides again.
class PrefsConsentStore : public ConsentStore
{
public:
    static inline const QString key = QStringLiteral("remote_control_consent");
    PrefsConsentStore(std::shared_ptr<Preferences> preferences,
                      std::function<std::optional<QString>()> account);
    QCoro::Task<RemoteControlConsent> load() override;
    QCoro::Task<void> save(RemoteControlConsent consent) override;

private:
    QJsonObject stored() const;

    std::shared_ptr<Preferences> preferences_;
    std::function<std::optional<QString>()> account_;
};

class CommandInboxService : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool polling READ polling NOTIFY stateChanged)
    Q_PROPERTY(QString consent READ consentText NOTIFY stateChanged)
    Q_PROPERTY(bool hasPendingPrompt READ hasPendingPrompt NOTIFY stateChanged)
    Q_PROPERTY(QString promptText READ pendingPromptText NOTIFY stateChanged)
    Q_PROPERTY(bool hasNotice READ hasNotice NOTIFY stateChanged)
    Q_PROPERTY(QString notice READ noticeText NOTIFY stateChanged)
    Q_PROPERTY(QString deviceName READ deviceNameText NOTIFY stateChanged)

public:
    static constexpr std::chrono::seconds kIdentityRetry{5};
    static constexpr std::chrono::seconds kBackoffStep{5};
    static constexpr int kBackoffMaxFactor = 6;
    // An answer to "Allow" given later than this after the prompt rose is too old to act on.
    static constexpr std::chrono::seconds kPromptAgeLimit{120};
    // A poll answered with nothing faster than this was not held by the server; the next one waits a
    // little, so a server that ignores "wait" is not asked again and again.
    static constexpr std::chrono::milliseconds kQuickAnswer{1000};
    static constexpr std::chrono::milliseconds kQuickAnswerPause{2000};

    static inline const QString kTurnedOff = QStringLiteral("remote control is turned off on this device");
    static inline const QString kNotThisTime = QStringLiteral("the user did not allow remote control this time");
    static inline const QString kDeclined = QStringLiteral("the user declined remote control on this device");
    static inline const QString kTooOld = QStringLiteral("allowed, but the request was too old to act on");

    struct Dependencies
    {
        // The current client, read again for every call: a new token makes a new one.
        std::function<std::shared_ptr<CommandInboxApi>()> api;
        // Carries out one command; fails when it cannot.
        std::function<QCoro::Task<void>(InboxCommand)> runner;
        // Given the alarm revision of every successful poll.
        std::function<void(qint64)> alarmRevisionSink;
        // None while the device identity is not loaded.
        std::function<std::optional<DeviceReport>()> deviceReport;
        std::shared_ptr<ConsentStore> consentStore;
        std::shared_ptr<Clock> clock;
    };

    explicit CommandInboxService(Dependencies deps, QObject *parent = nullptr);
    ~CommandInboxService() override;

    const CommandInboxState &state() const { return state_; }

    // The four inputs of the run rule; each change reconciles the loop.
    Q_INVOKABLE void setForeground(bool foreground);
    void setEnabled(bool enabled);
    void setPlaying(bool playing);
    void setLoggedIn(bool loggedIn);
    // The account changed (the container wires it): the poll under way is the previous account's, so
    // its answer is dropped unread and polling starts again for the new one; a prompt still waiting
    // goes without an answer (nothing is acknowledged for the previous account), and the notice and
    // the device's name as that account knew it go too. The consent is the next account's own, read
    // from the store again.
    void onAccountChanged();

    QCoro::Task<void> setConsent(RemoteControlConsent consent);
    // Trimmed; an all-blank name or an unknown device identity does nothing. Failures reach the caller.
    QCoro::Task<void> renameDevice(QString name);
    // The user's answer to the open prompt: true allows, false refuses, none means no answer.
    void decide(std::optional<bool> answer);
    Q_INVOKABLE void clearNotice();

    // For views: decide with a bool, or with null/undefined for no answer.
    Q_INVOKABLE void answerPrompt(const QVariant &answer);

    // Texts of the prompt and of the notices.
    static QString requesterPhrase(const QString &source);
    static QString actionPhrase(const InboxCommand &command);
    static QString promptText(const InboxCommand &command);
    // None for a kind that has no notice.
    static std::optional<QString> noticeFor(const InboxCommand &command);
    // The wait after `failuresBefore` failed polls in a row: 5, 10, 20, then 30 s.
    static std::chrono::milliseconds backoffFor(int failuresBefore);

    bool polling() const { return state_.polling; }
    QString consentText() const { return consentName(state_.consent); }
    bool hasPendingPrompt() const { return state_.pendingPrompt.has_value(); }
    QString pendingPromptText() const;
    bool hasNotice() const { return state_.notice.has_value(); }
    QString noticeText() const { return state_.notice.value_or(QString()); }
    QString deviceNameText() const { return state_.deviceName.value_or(QString()); }
    // Acknowledgements waiting to be sent again, oldest first.
    int unsentAckCount() const { return int(unsentAcks_.size()); }

Q_SIGNALS:
    void stateChanged();

private:
    struct UnsentAck
    {
        QString deviceId;
        std::optional<QString> error;
        QString id;
        bool ok = false;
        bool operator==(const UnsentAck &) const = default;
    };
    struct PendingAnswer;

    bool shouldRun() const { return enabled_ && loggedIn_ && (foreground_ || playing_); }
    void reconcile();
    QCoro::Task<void> loop(int generation);
    QCoro::Task<void> pollWhileCurrent(int generation);
    QCoro::Task<void> replayUnsentAcks();
    void absorbServerConsent(const QString &text);
    QCoro::Task<void> handle(InboxCommand command, QString deviceId);
    QCoro::Task<void> run(InboxCommand command, QString deviceId);
    QCoro::Task<void> ack(InboxCommand command, QString deviceId, bool ok, std::optional<QString> error);
    QCoro::Task<void> pauseFor(std::chrono::milliseconds delay);
    QCoro::Task<void> loadConsent();
    std::optional<DeviceReport> deviceReport() const;
    void update(const CommandInboxState::Changes &changes);

    Dependencies deps_;
    CommandInboxState state_;
    bool enabled_ = true;
    bool foreground_ = true;
    bool playing_ = false;
    bool loggedIn_ = false;
    bool running_ = false;
    int generation_ = 0;
    int account_ = 0; // counts changes of account
    int failures_ = 0;
    QList<UnsentAck> unsentAcks_;
    std::shared_ptr<PendingAnswer> pending_;
    // The waits in progress, woken when the service goes so that no frame outlives it for long.
    std::list<std::shared_ptr<Wakeup>> waits_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace wavorly
