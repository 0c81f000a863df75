#pragma once
// Whether the signed-in user is an administrator (isAdminProvider), as the server confirms it. Signed
// out it is false without asking; while the answer is pending, or when the check fails, it counts as
// false. It asks again after every sign-in, sign-out and change of the access token.

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace wavorly {

class AdminApi;

struct AdminAccessDependencies
{
    std::function<bool()> signedIn;
    std::function<std::optional<QString>()> accessToken;
    // A client on the current token.
    std::function<std::shared_ptr<AdminApi>()> api;
};

class AdminAccess : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAdmin READ isAdmin NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    explicit AdminAccess(AdminAccessDependencies deps, QObject *parent = nullptr);
    ~AdminAccess() override;

    bool isAdmin() const { return isAdmin_; }
    bool loading() const { return loading_; }

    // Called on every change of the account state; checks again only when the signed-in test or the
    // token differs from the last check.
    void onAccountChanged();
    // Checks now; a late answer of an earlier check is dropped.
    QCoro::Task<void> recheck();

Q_SIGNALS:
    void changed();

private:
    void set(bool isAdmin, bool loading);

    AdminAccessDependencies deps_;
    bool started_ = false;
    bool checkedSignedIn_ = false;
    std::optional<QString> checkedToken_;
    int generation_ = 0;
    bool isAdmin_ = false;
    bool loading_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace wavorly
