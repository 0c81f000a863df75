#include "app/SignInFlow.h"

#include "core/Async.h"
#include "core/Errors.h"
#include "core/Redact.h"
#include "quillon/providers/Quillon.h"

namespace wavorly {

SignInFlow::SignInFlow(Quillon *quillon, QObject *parent) : QObject(parent), quillon_(quillon)
{
    if (quillon_)
        connect(quillon_, &Quillon::signInAddressChanged, this, &SignInFlow::addressChanged);
}

QString SignInFlow::address() const { return quillon_ ? quillon_->signInAddress() : QString(); }
bool SignInFlow::browserUnavailable() const { return quillon_ && quillon_->browserUnavailable(); }

void SignInFlow::closeDialog(int attempt)
{
    // Only the attempt's own dialog: a later dialog, or whatever else is on top, stays.
    if (dialogAttempt_ != attempt)
        return;
    dialogAttempt_ = 0;
    Q_EMIT waitingChanged();
}

void SignInFlow::start()
{
    if (!quillon_)
        return;
    const int attempt = ++attempts_;
    dialogAttempt_ = attempt;
    Q_EMIT waitingChanged();
    auto run = [](QPointer<SignInFlow> self, QPointer<Quillon> quillon, int attempt) -> QCoro::Task<void> {
        QString failure;
        bool cancelled = false;
        if (!quillon)
            co_return;
        try {
            auto pending = quillon->loginOidc();
            co_await std::move(pending);
        } catch (const LoginCancelled &) {
            cancelled = true;
        } catch (const SignInNotRemembered &e) {
            failure = e.message(); // not a failure of the sign-in: shown as it is
        } catch (const std::exception &e) {
            failure = QStringLiteral("Login failed: ") + redactSecrets(errorText(e));
        }
        if (!self)
            co_return;
        self->closeDialog(attempt);
        if (!cancelled && !failure.isEmpty())
            Q_EMIT self->failed(failure);
    };
    detach(run(this, quillon_, attempt), QStringLiteral("sign-in"));
}

void SignInFlow::cancel()
{
    // Only the dialog goes: the sign-in still waits for the browser, and a later "Login" replaces it.
    closeDialog(dialogAttempt_);
}

void SignInFlow::signOut()
{
    if (!quillon_)
        return;
    auto run = [](QPointer<SignInFlow> self, QPointer<Quillon> quillon) -> QCoro::Task<void> {
        if (!quillon)
            co_return;
        auto pending = quillon->logoutOidc();
        co_await std::move(pending);
        if (self)
            Q_EMIT self->signedOut();
    };
    detach(run(this, quillon_), QStringLiteral("sign-out"));
}

} // namespace wavorly
