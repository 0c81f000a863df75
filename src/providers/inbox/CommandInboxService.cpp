#include "providers/inbox/CommandInboxService.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "core/Preferences.h"

#include <QDebug>
#include <QJsonDocument>
#include <algorithm>

namespace wavorly {

namespace {

void say(const QString &line) { qInfo().noquote() << QStringLiteral("[inbox] ") + line; }

bool isRejectedAck(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const InboxAckRejected &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

QString consentName(RemoteControlConsent consent)
{
    switch (consent) {
    case RemoteControlConsent::allowed:
        return QStringLiteral("allowed");
    case RemoteControlConsent::denied:
        return QStringLiteral("denied");
    case RemoteControlConsent::unset:
        break;
    }
    return QStringLiteral("unset");
}

RemoteControlConsent consentFromName(const std::optional<QString> &name)
{
    if (name == u"allowed")
        return RemoteControlConsent::allowed;
    if (name == u"denied")
        return RemoteControlConsent::denied;
    return RemoteControlConsent::unset;
}

CommandInboxState CommandInboxState::copyWith(const Changes &changes) const
{
    CommandInboxState next = *this;
    if (changes.polling)
        next.polling = *changes.polling;
    if (changes.consent)
        next.consent = *changes.consent;
    if (changes.clearPendingPrompt)
        next.pendingPrompt.reset();
    else if (changes.pendingPrompt)
        next.pendingPrompt = changes.pendingPrompt;
    if (changes.clearNotice)
        next.notice.reset();
    else if (changes.notice)
        next.notice = changes.notice;
    if (changes.clearDeviceName)
        next.deviceName.reset();
    else if (changes.deviceName)
        next.deviceName = changes.deviceName;
    return next;
}

PrefsConsentStore::PrefsConsentStore(std::shared_ptr<Preferences> preferences,
                                     std::function<std::optional<QString>()> account)
    : preferences_(std::move(preferences)), account_(std::move(account))
{
}

QJsonObject PrefsConsentStore::stored() const
{
    const std::optional<QString> text = preferences_ ? preferences_->text(key) : std::nullopt;
    if (!text)
        return {};
    // An older version's plain name is no JSON object, and so nobody's.
    return QJsonDocument::fromJson(text->toUtf8()).object();
}

QCoro::Task<RemoteControlConsent> PrefsConsentStore::load()
{
    const std::optional<QString> account = account_ ? account_() : std::nullopt;
    if (!account)
        co_return RemoteControlConsent::unset;
    const QJsonValue value = stored().value(*account);
    co_return consentFromName(value.isString() ? std::optional<QString>(value.toString()) : std::nullopt);
}

QCoro::Task<void> PrefsConsentStore::save(RemoteControlConsent consent)
{
    const std::optional<QString> account = account_ ? account_() : std::nullopt;
    if (!preferences_ || !account)
        co_return;
    QJsonObject all = stored();
    if (consent == RemoteControlConsent::unset)
        all.remove(*account);
    else
        all.insert(*account, consentName(consent));
    preferences_->setText(key, QString::fromUtf8(QJsonDocument(all).toJson(QJsonDocument::Compact)));
}

// The user's answer to one prompt, given by decide() at most once.
struct CommandInboxService::PendingAnswer
{
    Wakeup wake;
    std::optional<bool> answer;
    bool abandoned = false; // the account changed while it waited
};

CommandInboxService::CommandInboxService(Dependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps))
{
    if (!deps_.clock)
        deps_.clock = Clock::system();
    detach(loadConsent(), QStringLiteral("[inbox] consent load"));
}

CommandInboxService::~CommandInboxService()
{
    *alive_ = false;
    // Every waiting frame resumes on the next turn of the event loop, finds the service gone and ends.
    for (const auto &wake : waits_)
        wake->fire();
    if (pending_)
        pending_->wake.fire();
}

QCoro::Task<void> CommandInboxService::loadConsent()
{
    auto alive = alive_;
    auto store = deps_.consentStore;
    if (!store)
        co_return;
    const int account = account_;
    auto pending = store->load();
    const RemoteControlConsent loaded = co_await std::move(pending);
    // A consent set or taken from the server meanwhile wins; another account's is not this one's.
    if (*alive && account == account_ && state_.consent == RemoteControlConsent::unset)
        update({.consent = loaded});
}

void CommandInboxService::update(const CommandInboxState::Changes &changes)
{
    CommandInboxState next = state_.copyWith(changes);
    if (next == state_)
        return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

std::optional<DeviceReport> CommandInboxService::deviceReport() const
{
    return deps_.deviceReport ? deps_.deviceReport() : std::nullopt;
}

QString CommandInboxService::pendingPromptText() const
{
    return state_.pendingPrompt ? promptText(*state_.pendingPrompt) : QString();
}

// ---- the run rule

void CommandInboxService::setForeground(bool foreground)
{
    foreground_ = foreground;
    reconcile();
}

void CommandInboxService::setEnabled(bool enabled)
{
    enabled_ = enabled;
    reconcile();
}

void CommandInboxService::setPlaying(bool playing)
{
    playing_ = playing;
    reconcile();
}

void CommandInboxService::onAccountChanged()
{
    ++account_;
    ++generation_;
    if (pending_ && !pending_->wake.fired()) {
        pending_->abandoned = true;
        pending_->wake.fire();
    }
    update({.consent = RemoteControlConsent::unset, .clearPendingPrompt = true, .clearNotice = true,
            .clearDeviceName = true});
    detach(loadConsent(), QStringLiteral("[inbox] consent load"));
    reconcile();
}

void CommandInboxService::setLoggedIn(bool loggedIn)
{
    loggedIn_ = loggedIn;
    reconcile();
}

void CommandInboxService::reconcile()
{
    const bool should = shouldRun();
    if (should && !running_) {
        running_ = true;
        detach(loop(++generation_), QStringLiteral("[inbox] poll loop"));
    } else if (!should && running_) {
        ++generation_; // the loop ends at its next check
    }
}

std::chrono::milliseconds CommandInboxService::backoffFor(int failuresBefore)
{
    const qint64 power = qint64(1) << std::clamp(failuresBefore, 0, 31);
    return std::chrono::duration_cast<std::chrono::milliseconds>(kBackoffStep) *
           std::clamp<qint64>(power, 1, kBackoffMaxFactor);
}

QCoro::Task<void> CommandInboxService::pauseFor(std::chrono::milliseconds delay)
{
    auto alive = alive_;
    auto wake = std::make_shared<Wakeup>();
    auto timer = deps_.clock->createTimer([wake] { wake->fire(); });
    timer->start(delay, false);
    const auto entry = waits_.insert(waits_.end(), wake);
    co_await *wake;
    if (*alive)
        waits_.erase(entry);
}

QCoro::Task<void> CommandInboxService::loop(int generation)
{
    auto alive = alive_;
    update({.polling = true});
    std::exception_ptr escaped;
    try {
        auto pending = pollWhileCurrent(generation);
        co_await std::move(pending);
    } catch (...) {
        escaped = std::current_exception();
    }
    if (*alive) {
        running_ = false;
        update({.polling = false});
        reconcile();
    }
    // Only the poll attempt's own failures are expected; anything else is reported as unexpected.
    if (escaped)
        std::rethrow_exception(escaped);
}

QCoro::Task<void> CommandInboxService::pollWhileCurrent(int generation)
{
    auto alive = alive_;
    const int account = account_;
    while (*alive && generation == generation_ && shouldRun()) {
        const std::optional<DeviceReport> report = deviceReport();
        if (!report) {
            auto waiting = pauseFor(kIdentityRetry);
            co_await std::move(waiting);
            continue;
        }

        std::optional<PollResult> result;
        std::exception_ptr failure;
        // Timed on the service's clock, like its waits, so a manual clock decides it rather than the load.
        const QDateTime asked = deps_.clock->now();
        try {
            auto replay = replayUnsentAcks();
            co_await std::move(replay);
            if (!*alive)
                co_return;
            auto api = deps_.api();
            auto pending = api->poll(*report);
            result = co_await std::move(pending);
        } catch (...) {
            failure = std::current_exception();
        }
        // Released, or superseded: a late answer is dropped unread, neither run nor acknowledged.
        if (!*alive || generation != generation_)
            co_return;
        if (failure) {
            say(QStringLiteral("poll failed: ") + errorText(failure));
            auto waiting = pauseFor(backoffFor(failures_++));
            co_await std::move(waiting);
            continue;
        }

        failures_ = 0;
        absorbServerConsent(result->remoteControl);
        update({.deviceName = result->name});
        if (deps_.alarmRevisionSink)
            deps_.alarmRevisionSink(result->alarmsRevision);
        for (const InboxCommand &command : std::as_const(result->commands)) {
            auto handling = handle(command, report->deviceId);
            co_await std::move(handling);
            if (!*alive || account != account_)
                co_return; // the rest are another account's
        }
        if (result->commands.isEmpty() && asked.msecsTo(deps_.clock->now()) < kQuickAnswer.count()) {
            auto waiting = pauseFor(kQuickAnswerPause);
            co_await std::move(waiting);
        }
    }
}

QCoro::Task<void> CommandInboxService::replayUnsentAcks()
{
    auto alive = alive_;
    while (*alive && !unsentAcks_.isEmpty()) {
        const UnsentAck first = unsentAcks_.first();
        std::exception_ptr failure;
        try {
            auto api = deps_.api();
            auto pending = api->ack(first.id, first.deviceId, first.ok, first.error);
            co_await std::move(pending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!*alive)
            co_return;
        if (failure && !isRejectedAck(failure))
            std::rethrow_exception(failure); // fails this poll attempt, which backs off
        if (failure)
            say(QStringLiteral("ack rejected, dropped: ") + errorText(failure));
        if (!unsentAcks_.isEmpty() && unsentAcks_.first() == first)
            unsentAcks_.removeFirst();
    }
}

void CommandInboxService::absorbServerConsent(const QString &text)
{
    std::optional<RemoteControlConsent> meant;
    if (text == u"allowed")
        meant = RemoteControlConsent::allowed;
    else if (text == u"denied")
        meant = RemoteControlConsent::denied;
    if (!meant || *meant == state_.consent)
        return;
    update({.consent = *meant});
    // The value came from the server, so the server is not told.
    if (deps_.consentStore)
        detach(deps_.consentStore->save(*meant), QStringLiteral("[inbox] consent save"));
}

// ---- one command

QCoro::Task<void> CommandInboxService::handle(InboxCommand command, QString deviceId)
{
    auto alive = alive_;
    if (state_.consent == RemoteControlConsent::denied) {
        auto acking = ack(command, deviceId, false, kTurnedOff);
        co_await std::move(acking);
        co_return;
    }
    if (state_.consent == RemoteControlConsent::allowed) {
        auto running = run(command, deviceId);
        co_await std::move(running);
        co_return;
    }

    // Nobody has decided: the loop waits here for the user, so polling pauses meanwhile.
    auto answer = std::make_shared<PendingAnswer>();
    pending_ = answer;
    const QDateTime raisedAt = deps_.clock->now();
    update({.pendingPrompt = command});
    co_await answer->wake;
    if (!*alive)
        co_return;
    if (pending_ == answer)
        pending_.reset();
    if (answer->abandoned)
        co_return; // another account's command: neither run nor acknowledged
    update({.clearPendingPrompt = true});
    const qint64 waitedMs = raisedAt.msecsTo(deps_.clock->now());

    if (!answer->answer) {
        auto acking = ack(command, deviceId, false, kNotThisTime);
        co_await std::move(acking);
        co_return;
    }
    const bool allowed = *answer->answer;
    auto storing = setConsent(allowed ? RemoteControlConsent::allowed : RemoteControlConsent::denied);
    co_await std::move(storing);
    if (!*alive)
        co_return;
    if (!allowed) {
        auto acking = ack(command, deviceId, false, kDeclined);
        co_await std::move(acking);
    } else if (waitedMs <= std::chrono::milliseconds(kPromptAgeLimit).count()) {
        auto running = run(command, deviceId);
        co_await std::move(running);
    } else {
        auto acking = ack(command, deviceId, false, kTooOld);
        co_await std::move(acking);
    }
}

QCoro::Task<void> CommandInboxService::run(InboxCommand command, QString deviceId)
{
    auto alive = alive_;
    std::exception_ptr failure;
    try {
        auto running = deps_.runner(command);
        co_await std::move(running);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (failure) {
        say(command.kind + QStringLiteral(" failed: ") + errorText(failure));
        auto acking = ack(command, deviceId, false, errorText(failure));
        co_await std::move(acking);
        co_return;
    }
    auto acking = ack(command, deviceId, true, std::nullopt);
    co_await std::move(acking);
    if (!*alive)
        co_return;
    if (const auto notice = noticeFor(command))
        update({.notice = *notice});
}

QCoro::Task<void> CommandInboxService::ack(InboxCommand command, QString deviceId, bool ok,
                                           std::optional<QString> error)
{
    auto alive = alive_;
    std::exception_ptr failure;
    try {
        auto api = deps_.api();
        auto pending = api->ack(command.id, deviceId, ok, error);
        co_await std::move(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure || !*alive)
        co_return;
    if (isRejectedAck(failure)) {
        say(QStringLiteral("ack rejected, dropped: ") + errorText(failure));
        co_return;
    }
    say(QStringLiteral("ack failed, will retry on reconnect: ") + errorText(failure));
    unsentAcks_.append(UnsentAck{deviceId, error, command.id, ok});
}

// ---- consent, name, answers

QCoro::Task<void> CommandInboxService::setConsent(RemoteControlConsent consent)
{
    auto alive = alive_;
    update({.consent = consent});
    auto store = deps_.consentStore;
    if (store) {
        auto saving = store->save(consent);
        co_await std::move(saving);
    }
    if (!*alive)
        co_return;
    const std::optional<DeviceReport> report = deviceReport();
    if (!report)
        co_return;
    std::exception_ptr failure;
    try {
        auto api = deps_.api();
        auto pending = api->updateDevice(report->deviceId, std::nullopt, consentName(consent));
        co_await std::move(pending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && *alive)
        say(QStringLiteral("consent sync failed: ") + errorText(failure));
}

QCoro::Task<void> CommandInboxService::renameDevice(QString name)
{
    auto alive = alive_;
    const std::optional<DeviceReport> report = deviceReport();
    const QString trimmed = name.trimmed();
    if (!report || trimmed.isEmpty())
        co_return;
    auto api = deps_.api();
    auto pending = api->updateDevice(report->deviceId, trimmed, std::nullopt);
    co_await std::move(pending);
    if (*alive)
        update({.deviceName = trimmed});
}

void CommandInboxService::decide(std::optional<bool> answer)
{
    if (!pending_ || pending_->wake.fired())
        return;
    pending_->answer = answer;
    pending_->wake.fire();
}

void CommandInboxService::answerPrompt(const QVariant &answer)
{
    if (answer.isValid() && !answer.isNull() && answer.canConvert<bool>())
        decide(answer.toBool());
    else
        decide(std::nullopt);
}

void CommandInboxService::clearNotice() { update({.clearNotice = true}); }

// ---- texts

QString CommandInboxService::requesterPhrase(const QString &source)
{
    if (source == u"mcp")
        return QStringLiteral("your AI assistant");
    if (source == u"assistant")
        return QStringLiteral("the assistant");
    return QStringLiteral("a remote request");
}

QString CommandInboxService::actionPhrase(const InboxCommand &command)
{
    if (command.kind == u"play")
        return QStringLiteral("play ") + command.stationName().value_or(QStringLiteral("a station"));
    if (command.kind == u"stop")
        return QStringLiteral("stop playback");
    if (command.kind == u"set_volume")
        return QStringLiteral("change the volume");
    return QStringLiteral("control playback");
}

QString CommandInboxService::promptText(const InboxCommand &command)
{
    return QStringLiteral("A request from ") + requesterPhrase(command.source) + QStringLiteral(" wants to ") +
           actionPhrase(command) +
           QStringLiteral(" on this device.\n\nAllow lets your assistant play, stop and set the volume here. "
                          "You can change this any time in Settings.");
}

std::optional<QString> CommandInboxService::noticeFor(const InboxCommand &command)
{
    const QString via = QStringLiteral(" \u2014 via ") + requesterPhrase(command.source);
    if (command.kind == u"play")
        return QStringLiteral("Playing ") + command.stationName().value_or(QStringLiteral("station")) + via;
    if (command.kind == u"stop")
        return QStringLiteral("Stopped") + via;
    if (command.kind == u"set_volume")
        return QStringLiteral("Volume set") + via;
    return std::nullopt;
}

} // namespace wavorly
