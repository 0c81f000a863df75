#pragma once
// The app-wide listeners of the app root, which connect the subsystems: cast adoption on sign-in, the
// proactive token refresh, the notices of playback and of the command inbox and the failed changes of the
// user's own stations as snack bars, the consent
// dialog of remote control, the session-expired banner, the ring screen and the update nudge. Each
// listener selects one value and acts when it changes, never for the value it found when it was
// registered. The app root also starts the automatic sign-in and the cast adoption from here.

#include "models/VersionGate.h"
#include "providers/inbox/CommandInboxService.h"
#include "providers/playback/PlayerState.h"
#include "quillon/models/QuillonState.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace wavorly {

class AppMessenger;
class Clock;
class Container;
class Timer;

// One consent dialog's question. The dialog (RemoteControlPrompt) reads promptText and answers through
// answerPrompt, as it would on the command inbox; the listeners decide what the answer applies to.
class ConsentRequest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString promptText READ promptText CONSTANT)

public:
    ConsentRequest(InboxCommand command, std::function<void(std::optional<bool>)> onAnswer, QObject *parent);

    const InboxCommand &command() const { return command_; }
    QString promptText() const;
    // True, false, or null/undefined for no answer. Only the first counts, and none after withdraw().
    Q_INVOKABLE void answerPrompt(const QVariant &answer);
    bool settled() const { return settled_; }
    // The question went away without an answer: the dialog closes, and what it gives is not used.
    void withdraw();

Q_SIGNALS:
    void withdrawn();

private:
    InboxCommand command_;
    std::function<void(std::optional<bool>)> onAnswer_;
    bool settled_ = false;
};

// What the listeners read and start; the app root wires these to the container's holders.
struct AppListenerPorts
{
    std::shared_ptr<Clock> clock;
    AppMessenger *messenger = nullptr;
    // The values listened to, as they are now.
    std::function<QuillonState()> account;
    std::function<PlayerState()> player;
    std::function<CommandInboxState()> inbox;
    std::function<bool()> sessionExpired;
    std::function<std::optional<QJsonObject>()> ringingAlarm;
    std::function<UpdateSeverity()> updateSeverity;
    // The one-at-a-time flag of the interactive sign-in.
    std::function<bool()> loginInProgress;
    // What they start.
    std::function<QCoro::Task<bool>()> adoptOrphanedCast;
    std::function<QCoro::Task<bool>()> tryAutoUnlock;
    std::function<QCoro::Task<void>()> loginOidc;
    std::function<void()> clearTakeoverNotice;
    std::function<void()> clearErrorNotice;
    std::function<void()> clearInboxNotice;
    std::function<void(std::optional<bool>)> decide;
    std::function<void(UpdateSeverity)> nudge;
};

class AppListeners : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kAdoptionInterval{60};
    static constexpr std::chrono::seconds kRefreshLead{60};
    static constexpr std::chrono::seconds kRefreshFloor{5};
    static inline const QString kSessionExpiredText = QStringLiteral("Your session expired. Please sign in again.");
    // The ring screen's page.
    static inline const QString kRingScreen = QStringLiteral("AlarmRingScreen");

    // Registers the listeners in their order; the values held now are where each one starts from.
    explicit AppListeners(AppListenerPorts ports, QObject *parent = nullptr);
    ~AppListeners() override;

    // The listeners of the container's holders, with every change signal connected.
    static AppListeners *attach(Container &container, QObject *parent);

    // The root navigator (ScreenStack); none while no window shows one.
    void setNavigator(QObject *navigator);
    QObject *navigator() const { return navigator_; }

    // At most once a minute, only while signed in and nothing is loaded in the player.
    QCoro::Task<void> tryAdoptCast();
    // The silent sign-in, one run at a time, while the account is hydrated, nobody is signed in, the
    // user has not signed out and no interactive sign-in runs.
    QCoro::Task<void> tryAutoLogin();
    // Arms the one refresh timer 60 s before `expiry`, never sooner than 5 s from now; none cancels it.
    void scheduleProactiveRefresh(const std::optional<QDateTime> &expiry);
    void showRingScreen(const QJsonObject &alarm);
    void popRingScreen();
    // The check after the first frame: an alarm that already rings gets its ring screen.
    void checkRingingAtStart();

    // The ring screen's page while it is shown.
    QObject *ringScreen() const { return ringScreen_; }

    // "Save failed: ", "Remove failed: " or "Delete failed: " followed by the failure's text.
    static QString stationActionFailureText(const QString &action, const QString &message);

public Q_SLOTS:
    // A change to the user's own stations failed (MyStationsNotifier's "save", "unsave" or "delete"):
    // whichever screen asked may be gone, so the window says so.
    void stationActionFailed(const QString &action, const QString &message);

    // A holder's value changed: its listeners run in their order.
    void accountChanged();
    void playerChanged();
    void inboxChanged();
    void sessionChanged();
    void ringingChanged();
    void severityChanged();

Q_SIGNALS:
    // The window opens a consent dialog for it.
    void consentRequested(wavorly::ConsentRequest *request);

private:
    // Runs `job` with the flag `running` set; a failure is logged with the prefix, never thrown.
    QCoro::Task<void> runFlagged(bool AppListeners::*running, std::function<QCoro::Task<bool>()> job,
                                 QString failurePrefix);
    template <typename T, typename Select, typename Act> void listen(std::vector<std::function<void()>> &to, Select select, Act act);
    template <typename Select>
    void listenForNotice(std::vector<std::function<void()>> &to, Select select, std::function<void()> AppListenerPorts::*clear);
    // Every build of the app root that finds nobody signed in schedules the automatic sign-in.
    void afterBuild();
    bool signedIn() const;
    void showNotice(const QString &text);
    void askConsent(const InboxCommand &command);
    void consentAnswered(ConsentRequest *request, std::optional<bool> answer);
    void withdrawConsent(const InboxCommand &command);
    void showSessionBanner(bool expired);

    AppListenerPorts ports_;
    std::vector<std::function<void()>> onAccount_, onPlayer_, onInbox_, onSession_, onRinging_, onSeverity_;
    QPointer<QObject> navigator_;

    bool autoLoginRunning_ = false;
    bool autoLoginQueued_ = false;
    std::unique_ptr<Timer> refreshTimer_;
    QPointer<QObject> ringScreen_;
    std::optional<QDateTime> lastAdoption_;
    bool adoptionRunning_ = false;
    QPointer<ConsentRequest> consent_; // the dialog's request while one is open
};

} // namespace wavorly
