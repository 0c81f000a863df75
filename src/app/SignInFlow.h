#pragma once
// The drawer's sign-in and sign-out: the interactive sign-in with its waiting dialog, which the dialog's
// "Cancel" or Escape closes (its own dialog, nothing else) while the sign-in goes on waiting for the
// browser, the failure notice, and the local sign-out.

#include <QObject>
#include <QPointer>

namespace wavorly {

class Quillon;

class SignInFlow : public QObject
{
    Q_OBJECT
    // The waiting dialog is shown.
    Q_PROPERTY(bool waiting READ waiting NOTIFY waitingChanged)
    // The sign-in page's address to open by hand while the sign-in waits; else empty.
    Q_PROPERTY(QString address READ address NOTIFY addressChanged)
    // No browser could be opened for it: the address is the only way on.
    Q_PROPERTY(bool browserUnavailable READ browserUnavailable NOTIFY addressChanged)

public:
    explicit SignInFlow(Quillon *quillon, QObject *parent = nullptr);

    bool waiting() const { return dialogAttempt_ != 0; }
    QString address() const;
    bool browserUnavailable() const;

    // Shows the waiting dialog and starts the sign-in without waiting for it.
    Q_INVOKABLE void start();
    // The dialog's "Cancel" (or Escape): closes the dialog only; the sign-in goes on waiting for the
    // browser.
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void signOut();

Q_SIGNALS:
    void waitingChanged();
    void addressChanged();
    // "Login failed: " and the error, for the app's snack bar; or the notice that a sign-in holds for this
    // run only. A cancelled sign-in is not reported.
    void failed(const QString &message);
    void signedOut();

private:
    void closeDialog(int attempt);

    QPointer<Quillon> quillon_;
    int attempts_ = 0;
    int dialogAttempt_ = 0; // the attempt whose dialog is shown; 0: none
};

} // namespace wavorly
