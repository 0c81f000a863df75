// The admin console's wiring: its families and values on the client of the current token, and its
// screens' models.
#include "app/Container.h"

#include "core/Clock.h"
#include "providers/admin/AdminDashboard.h"
#include "providers/admin/AdminProviders.h"
#include "quillon/providers/Quillon.h"
#include "services/AdminApi.h"

#include <QQmlEngine>

namespace wavorly {

void registerAdminQmlTypes()
{
    qmlRegisterUncreatableType<AdminHomeModel>("Wavorly.Core", 1, 0, "AdminHomeModel",
                                               QStringLiteral("Admin models come from the container"));
}

AdminProviders &Container::admin()
{
    if (!admin_) {
        QuillonNotifier *store = &quillon().store();
        admin_ = new AdminProviders([this] { return adminApi(); }, this);
        // A new token is a new client: every open list starts again from its first page on it.
        adminToken_ = store->state().accessToken;
        connect(store, &QuillonNotifier::stateChanged, admin_, [this, store] {
            const std::optional<QString> token = store->state().accessToken;
            if (token == adminToken_)
                return;
            adminToken_ = token;
            admin_->rebuild();
        });
    }
    return *admin_;
}

QObject *Container::beginAdminHome(QObject *owner)
{
    std::shared_ptr<Clock> c = clock();
    return new AdminHomeModel(&admin(), [c] { return c->now(); }, owner);
}

} // namespace wavorly
