#pragma once
// Whether the signed-in user is an administrator (isAdminProvider), as the server confirms it. Signed
// out it is false without asking; until the first answer for an account, or when that check fails, it
// counts as false. It follows the account, not the token: a change of account forgets the answer and
// asks again, and signing in again as the same account asks again while the last confirmed answer
// stays. Only a "no" for this account, or a change of account, takes a "yes" back; a failed re-check
// keeps it, and a token refresh asks nothing at all (so an open admin screen and its edits stay).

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
    // Whose tokens are held (QuillonNotifier::account); none while signed out.
    std::function<std::optional<QString>()> account;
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
    // No answer for this account yet, and one is on its way.
    bool loading() const { return loading_; }

    // Called when the account or the signed-in test may have changed (the container wires both); asks
    // the server only when the account differs from the last check, or it is signed in again.
    void onAccountChanged();
    // Asks now for the current account; a late answer of an earlier check, or one for another
    // account, is dropped.
    QCoro::Task<void> recheck();

Q_SIGNALS:
    void changed();

private:
    void set(bool isAdmin, bool loading);

    AdminAccessDependencies deps_;
    bool started_ = false;
    bool checkedSignedIn_ = false;
    std::optional<QString> checkedAccount_;
    // The server's last answer for checkedAccount_.
    std::optional<bool> confirmed_;
    int generation_ = 0;
    bool isAdmin_ = false;
    bool loading_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace wavorly
