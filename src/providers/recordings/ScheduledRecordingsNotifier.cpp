/*
 * Keeps one user's scheduled recordings in state_ and passes changes on to the server. load()
 * fetches the list and setState() stores it and signals; create(), update() and cancel() send
 * their request first and then await load(), so the list shown comes from the server and not from
 * a local edit. account_ ties the steps together: each operation notes the number before it waits
 * and compares it afterwards, so an answer that belongs to an earlier account is not stored. A
 * QPointer to the notifier covers the other case, that it was destroyed during the wait.
 */
#include "providers/recordings/ScheduledRecordingsNotifier.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "models/RecordLists.h"
#include "providers/recordings/DeviceTimeZone.h"
#include "services/RecordingsApi.h"

#include <QPointer>
#include <algorithm>

namespace wavorly {

// deps_ is declared before clock_, so it is already filled when the clock is chosen from it;
// swapping the two members would read it too early.
ScheduledRecordingsNotifier::ScheduledRecordingsNotifier(ScheduledRecordingsDependencies deps, QObject *parent)
    : QObject(parent), deps_(std::move(deps)), clock_(deps_.clock ? deps_.clock : Clock::system())
{
}

ScheduledRecordingsNotifier::~ScheduledRecordingsNotifier() = default;

QString ScheduledRecordingsNotifier::errorText() const { return wavorly::errorText(state_.error); }

QList<ScheduledRecording> ScheduledRecordingsNotifier::live() const
{
    QList<ScheduledRecording> out;
    for (const ScheduledRecording &s : state_.schedules)
        if (s.isLive())
            out.append(s);
    std::stable_sort(out.begin(), out.end(),
                     [](const ScheduledRecording &a, const ScheduledRecording &b) { return a.startsAt < b.startsAt; });
    return out;
}

QList<ScheduledRecording> ScheduledRecordingsNotifier::recent() const
{
    QList<ScheduledRecording> out;
    for (const ScheduledRecording &s : state_.schedules)
        if (!s.isLive())
            out.append(s);
    return out;
}

QDateTime ScheduledRecordingsNotifier::now() const { return clock_->now().toLocalTime(); }

QVariantList ScheduledRecordingsNotifier::schedulesVariant() const { return variantList(state_.schedules); }
QVariantList ScheduledRecordingsNotifier::liveVariant() const { return variantList(live()); }

// Views are told only of real differences. Two exception pointers are equal only when they hold
// the same exception, so a second failure signals again even if its text is the same.
void ScheduledRecordingsNotifier::setState(ScheduledRecordingsState next)
{
    if (next == state_)
        return;
    state_ = std::move(next);
    Q_EMIT stateChanged();
}

void ScheduledRecordingsNotifier::onAccountChanged()
{
    // The number moves first, so a load still waiting for the old account finds a mismatch and
    // drops its answer; the refresh below then starts under the new number.
    ++account_;
    setState({});
    if (asked_)
        refresh();
}

QCoro::Task<void> ScheduledRecordingsNotifier::load()
{
    const QPointer<ScheduledRecordingsNotifier> self(this);
    // Set even when the token check below ends the call: a view that asked while signed out gets
    // its list after the next sign-in.
    asked_ = true;
    const int account = account_;
    const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
    if (!hasToken(token)) {
        setState({});
        co_return;
    }
    ScheduledRecordingsState next;
    try {
        // Inside the try, so that failing to get a client ends in the error state just as a failed
        // request does.
        const std::shared_ptr<RecordingsApi> api = deps_.api();
        auto pending = api->listSchedules(token);
        next.schedules = co_await std::move(pending);
    } catch (...) {
        next.error = std::current_exception();
    }
    // Another account's list (or one from before a sign-out) is not this user's; a refreshed token's is.
    if (!self || self->account_ != account)
        co_return;
    setState(std::move(next));
}

QCoro::Task<QString> ScheduledRecordingsNotifier::timeZone() const
{
    if (deps_.timeZone)
        return deps_.timeZone();
    return deviceTimeZone();
}

// The arguments are taken by value because the coroutine outlives the call that started it. After
// the zone has been awaited, members are reached only through `self`, so the caller still gets the
// created schedule if the notifier goes away.
QCoro::Task<ScheduledRecording> ScheduledRecordingsNotifier::create(QString stationUuid, QDateTime startsAt,
                                                                    std::chrono::seconds duration, int repeatDays)
{
    const QPointer<ScheduledRecordingsNotifier> self(this);
    const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
    if (!hasToken(token))
        throw WavorlyException(QStringLiteral("Not logged in"));
    const int account = account_;
    const std::shared_ptr<RecordingsApi> api = deps_.api();
    auto zonePending = timeZone();
    const QString zone = co_await std::move(zonePending);
    auto pending = api->createSchedule(token, stationUuid, startsAt, duration, repeatDays, zone);
    ScheduledRecording created = co_await std::move(pending);
    if (self && self->account_ == account) {
        auto reload = self->load();
        co_await std::move(reload);
    }
    co_return created;
}

// Follows create() step by step. load() turns a failed request into the error state, so a reload
// that fails does not make an accepted update look refused.
QCoro::Task<ScheduledRecording> ScheduledRecordingsNotifier::update(QString id, QDateTime startsAt,
                                                                    std::chrono::seconds duration, int repeatDays)
{
    const QPointer<ScheduledRecordingsNotifier> self(this);
    const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
    if (!hasToken(token))
        throw WavorlyException(QStringLiteral("Not logged in"));
    const int account = account_;
    const std::shared_ptr<RecordingsApi> api = deps_.api();
    auto zonePending = timeZone();
    const QString zone = co_await std::move(zonePending);
    auto pending = api->updateSchedule(token, id, startsAt, duration, repeatDays, zone);
    ScheduledRecording updated = co_await std::move(pending);
    if (self && self->account_ == account) {
        auto reload = self->load();
        co_await std::move(reload);
    }
    co_return updated;
}

QCoro::Task<void> ScheduledRecordingsNotifier::cancel(QString id, bool series)
{
    const QPointer<ScheduledRecordingsNotifier> self(this);
    const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
    if (!hasToken(token))
        co_return;
    const std::shared_ptr<RecordingsApi> api = deps_.api();
    const int account = account_;
    auto pending = api->cancelSchedule(token, id, series);
    (void)co_await std::move(pending);
    // Reached only when the request succeeded: an error from the client leaves through the await
    // above and the list stays as it was.
    if (self && self->account_ == account) {
        auto reload = self->load();
        co_await std::move(reload);
    }
}

void ScheduledRecordingsNotifier::refresh() { detach(load(), QStringLiteral("scheduled recordings")); }

} // namespace wavorly
