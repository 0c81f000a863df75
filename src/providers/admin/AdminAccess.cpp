#include "providers/admin/AdminAccess.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "services/AdminApi.h"

#include <QDebug>

namespace wavorly {

AdminAccess::AdminAccess(AdminAccessDependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps)) {}

AdminAccess::~AdminAccess() { *alive_ = false; }

void AdminAccess::set(bool isAdmin, bool loading)
{
    if (isAdmin_ == isAdmin && loading_ == loading)
        return;
    isAdmin_ = isAdmin;
    loading_ = loading;
    Q_EMIT changed();
}

void AdminAccess::onAccountChanged()
{
    const bool signedIn = deps_.signedIn && deps_.signedIn();
    const std::optional<QString> account = deps_.account ? deps_.account() : std::nullopt;
    if (started_ && signedIn == checkedSignedIn_ && account == checkedAccount_)
        return;
    // An expired token of the same account asks nothing: the answer holds until it is signed in again.
    if (started_ && account && account == checkedAccount_ && !signedIn) {
        checkedSignedIn_ = false;
        return;
    }
    detach(recheck(), QStringLiteral("administrator check"));
}

QCoro::Task<void> AdminAccess::recheck()
{
    const std::optional<QString> account = deps_.account ? deps_.account() : std::nullopt;
    if (!started_ || account != checkedAccount_)
        confirmed_.reset(); // another account's answer is not this one's
    started_ = true;
    checkedSignedIn_ = deps_.signedIn && deps_.signedIn();
    checkedAccount_ = account;
    const int generation = ++generation_;
    if (!account || !checkedSignedIn_ || !deps_.api) {
        set(confirmed_.value_or(false), false);
        co_return;
    }
    set(confirmed_.value_or(false), !confirmed_);
    auto alive = alive_;
    std::optional<bool> answer;
    try {
        const std::shared_ptr<AdminApi> api = deps_.api();
        auto pending = api->isAdmin();
        answer = co_await std::move(pending);
    } catch (const std::exception &e) {
        // Any failure counts as "not an administrator" until the server has said yes; a failed re-check
        // keeps that yes. The console's own screens show the server's refusals.
        qInfo().noquote() << QStringLiteral("administrator check failed: ") + errorText(e);
    }
    if (!*alive || generation != generation_)
        co_return;
    if (answer)
        confirmed_ = *answer;
    set(confirmed_.value_or(false), false);
}

} // namespace wavorly
