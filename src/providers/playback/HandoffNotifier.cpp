/*
 * Turns the account's now-playing record into an offer to go on with it here. onAccountChanged()
 * withdraws the old offer and runs recompute(), which fetches the record and this device's
 * identity, lets fromRecord() judge them and emits changed() if the result differs;
 * continuePlayback() then hands the stored record to the player. Since recompute() may suspend on
 * both requests, a generation number and a shared alive flag tell it whether its result still
 * counts.
 */
#include "providers/playback/HandoffNotifier.h"

#include "core/Async.h"
#include "core/Clock.h"
#include "core/Errors.h"
#include "providers/playback/AudioNotifier.h"
#include "services/PodcastApi.h"

#include <QJsonValue>

namespace wavorly {

QString HandoffCandidate::formatPosition(int seconds)
{
    // Negative input counts as 0 and gives "0:00"; 65 gives "1:05" through the two-digit padding.
    const int s = std::max(0, seconds);
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString HandoffCandidate::bannerText() const
{
    const QString from = positionSeconds >= 1 ? QStringLiteral(" from ") + formatPosition(positionSeconds) : QString();
    return QStringLiteral("Continue “") + title + QStringLiteral("”") + from + QStringLiteral(" — last played on ") +
           deviceName;
}

QString HandoffCandidate::titleOf(const QJsonObject &item)
{
    // A missing or null value gives the fallback and an empty string is kept as it is; any other
    // type throws, which recompute() catches and turns into no offer.
    const auto text = [](const QJsonObject &object, const QString &key, const QString &fallback) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined() || value.isNull())
            return fallback;
        if (!value.isString())
            throw FormatException(QStringLiteral("\"%1\" is not text").arg(key));
        return value.toString();
    };
    const QString type = item.value(u"type").toString();
    if (type == u"podcast" && item.value(u"episode").isObject())
        return text(item.value(u"episode").toObject(), QStringLiteral("title"), QStringLiteral("episode"));
    if (type == u"radio" && item.value(u"station").isObject())
        return text(item.value(u"station").toObject(), QStringLiteral("name"), QStringLiteral("station"));
    return QStringLiteral("last played");
}

std::optional<HandoffCandidate> HandoffCandidate::fromRecord(const QJsonObject &record, const QString &thisDeviceId,
                                                             const QDateTime &now)
{
    const QJsonValue item = record.value(u"item");
    if (!item.isObject())
        return std::nullopt;
    const QJsonValue device = record.value(u"device_id");
    if (!device.isString() || device.toString() == thisDeviceId)
        return std::nullopt;
    const QDateTime updated = QDateTime::fromString(record.value(u"updated_at").toString(), Qt::ISODateWithMs);
    if (!updated.isValid())
        return std::nullopt;
    // A time in the future passes: clocks differ.
    if (updated.toUTC().secsTo(now.toUTC()) > std::chrono::seconds(HandoffNotifier::kMaxAge).count())
        return std::nullopt;
    HandoffCandidate c;
    c.nowPlaying = record;
    c.title = titleOf(item.toObject());
    const QJsonValue position = record.value(u"position_seconds");
    // The fraction is cut off: 59.9 becomes 59. Below 1 the banner leaves the position out.
    c.positionSeconds = position.isDouble() ? int(position.toDouble()) : 0;
    const QJsonValue name = record.value(u"device_name");
    c.deviceName = name.isString() && !name.toString().isEmpty() ? name.toString() : QStringLiteral("another device");
    return c;
}

HandoffNotifier::HandoffNotifier(Dependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps)) {}

void HandoffNotifier::onAccountChanged()
{
    const auto account = deps_.account ? deps_.account() : std::nullopt;
    // started_ tells the first call from a repeat: signed out, both accounts are empty and would
    // compare equal before anything was computed.
    if (started_ && account == account_)
        return;
    // The previous account's offer is not the new one's, not even while it is asked for.
    ++generation_;
    if (candidate_) {
        candidate_.reset();
        Q_EMIT changed();
    }
    detach(recompute(), QStringLiteral("handoff offer"));
}

QCoro::Task<void> HandoffNotifier::recompute()
{
    started_ = true;
    // Noted before the first wait, so a second call for the same account returns early even while
    // this request is under way.
    account_ = deps_.account ? deps_.account() : std::nullopt;
    const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
    const int g = ++generation_;
    // This copy in the coroutine outlives the object, whose destructor sets the shared flag to
    // false. It has to be tested before generation_ or any other member is read.
    auto alive = alive_;
    std::optional<HandoffCandidate> next;
    const bool playing = deps_.audio && deps_.audio->state().status == PlayStatus::playing;
    if (token && !playing && deps_.podcastApi && deps_.deviceIdentity) {
        try {
            auto api = deps_.podcastApi();
            auto pendingRecord = api->getNowPlaying(token);
            const QJsonObject record = co_await std::move(pendingRecord);
            // Gone meanwhile (its container with it), or superseded: nothing of it may be read now.
            if (!*alive || g != generation_)
                co_return;
            auto pendingIdentity = deps_.deviceIdentity->get();
            const DeviceIdentity device = co_await std::move(pendingIdentity);
            // The flag alone is enough here, as the clock is reached through a member; the
            // generation is compared below before anything is stored.
            if (*alive)
                next = HandoffCandidate::fromRecord(record, device.deviceId, deps_.clock->now());
        } catch (...) {
            next.reset(); // an error hides the banner like no offer does
        }
    }
    // Also reached with an empty result when signed out or already playing, which withdraws a
    // standing offer. An equal result emits nothing.
    if (!*alive || g != generation_ || next == candidate_)
        co_return;
    candidate_ = std::move(next);
    Q_EMIT changed();
}

void HandoffNotifier::continuePlayback()
{
    if (!candidate_ || !deps_.audio)
        return;
    deps_.audio->playFromNowPlayingRecord(candidate_->nowPlaying);
}

} // namespace wavorly
