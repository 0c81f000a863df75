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
    const std::optional<QString> token = deps_.accessToken ? deps_.accessToken() : std::nullopt;
    if (started_ && signedIn == checkedSignedIn_ && token == checkedToken_)
        return;
    detach(recheck(), QStringLiteral("administrator check"));
}

QCoro::Task<void> AdminAccess::recheck()
{
    started_ = true;
    checkedSignedIn_ = deps_.signedIn && deps_.signedIn();
    checkedToken_ = deps_.accessToken ? deps_.accessToken() : std::nullopt;
    const int generation = ++generation_;
    if (!checkedSignedIn_ || !deps_.api) {
        set(false, false);
        co_return;
    }
    set(false, true);
    auto alive = alive_;
    bool answer = false;
    try {
        const std::shared_ptr<AdminApi> api = deps_.api();
        auto pending = api->isAdmin();
        answer = co_await std::move(pending);
    } catch (const std::exception &e) {
        // Any failure counts as "not an administrator"; the console's own screens show the server's refusals.
        qInfo().noquote() << QStringLiteral("administrator check failed: ") + errorText(e);
        answer = false;
    }
    if (!*alive || generation != generation_)
        co_return;
    set(answer, false);
}

} // namespace wavorly
