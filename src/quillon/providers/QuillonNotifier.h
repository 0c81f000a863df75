#pragma once
// Holds the account state; every change replaces it as a whole. It is also the one place that decides
// whose account is signed in (QuillonState::account), and so when the account changed:
// - the account is the tokens' subject (the ID token's "sub", else a JWT access token's); tokens that
//   name nobody keep the account they refresh, and an interactive sign-in that names nobody is an
//   account of its own, since it may be another user's;
// - a refresh for the same account changes the tokens and nothing else; accountChanged() is not sent;
// - a sign-out, a sign-in as another user, or a refresh that brings another subject sends
//   accountChanged() once, after the state holds the new tokens (or none) and before stateChanged(),
//   and the previous user's record is gone from the state by then. Holders clear what belonged to the
//   previous account there, before anything of the new one can show.

#include "quillon/models/QuillonState.h"

#include <QSet>

#include <QObject>
#include <QCoroTask>
#include <memory>

namespace wavorly {

class Clock;
class StorageService;

class QuillonNotifier : public QObject
{
    Q_OBJECT
    // Each notifies only when its value changes, so a token refresh re-evaluates no binding.
    Q_PROPERTY(bool signedIn READ isOidcAuthenticated NOTIFY signedInChanged)
    Q_PROPERTY(bool hydrated READ hydrated NOTIFY stateChanged)
    Q_PROPERTY(wavorly::UserState user READ user NOTIFY userChanged)
    Q_PROPERTY(QString themeMode READ themeModeText NOTIFY stateChanged)

public:
    QuillonNotifier(std::shared_ptr<StorageService> storage, std::shared_ptr<Clock> clock, QString apiBaseUrl,
                    QObject *parent = nullptr);

    const QuillonState &state() const { return state_; }
    bool isOidcAuthenticated() const;
    bool hydrated() const { return state_.hydrated; }
    UserState user() const { return state_.user; }
    // Whose tokens are held; none while signed out.
    const std::optional<QString> &account() const { return state_.account; }
    // Whether `token` is one the account signed in now has held in this run (the current token or one a
    // refresh replaced). A token of a previous account, or any token while signed out, is not.
    bool heldByAccount(const QString &token) const;
    QString themeModeText() const { return themeModeName(state_.settings.themeMode); }

    // Loads the saved user and settings. A failure of either falls back to its default; the state is
    // hydrated in every case so that the silent sign-in can run.
    QCoro::Task<void> hydrate();
    // The tokens of an interactive sign-in: a new session, whose account is `subject`, or one of its own
    // when the tokens name nobody. The user record stays only when it names the same subject.
    void beginSession(const QString &accessToken, const std::optional<QDateTime> &tokenExpiry,
                      const std::optional<QString> &refreshToken, const std::optional<QString> &subject);
    // The tokens of a refresh (or a silent sign-in): the account held goes on unless `subject` names
    // another. With no account held yet, the account is `subject`, else the one the saved user record
    // names (its subject, else its user id; an unnamed account when it names none).
    // A token without an expiry clears the old expiry: it must not count as expired.
    void setOidcTokens(const QString &accessToken, const std::optional<QDateTime> &tokenExpiry,
                       const std::optional<QString> &refreshToken,
                       const std::optional<QString> &subject = std::nullopt);
    void setUser(const UserState &user);
    void clearUser();
    void clearOidcTokens();
    void setSignedOut();
    void setThemeMode(ThemeMode mode);

Q_SIGNALS:
    void stateChanged();
    // The account changed (see above); sent before the stateChanged() of the same change.
    void accountChanged();
    // Right after accountChanged() when an account was held before it (a sign-out, another account),
    // not when somebody signs in after nobody: what showed one account's record goes then.
    void accountLeft();
    void signedInChanged();
    void userChanged();

private:
    void setState(const QuillonState &next);
    // The state with these tokens for `account`; a record of another subject is replaced by an empty one.
    QuillonState withTokens(const QString &accessToken, const std::optional<QDateTime> &tokenExpiry,
                            const std::optional<QString> &refreshToken, const QString &account, bool keepUser,
                            const std::optional<QString> &subject) const;

    std::shared_ptr<StorageService> storage_;
    std::shared_ptr<Clock> clock_;
    QString apiBaseUrl_;
    QuillonState state_;
    bool signedIn_ = false; // as last signalled
    // Digests of the access tokens the current account has held; a few dozen bytes per refresh.
    QSet<QByteArray> accountTokens_;
    int unnamedSessions_ = 0;
};

} // namespace wavorly
