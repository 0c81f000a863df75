#pragma once
// Holds the account state; every change replaces it as a whole.

#include "quillon/models/QuillonState.h"

#include <QObject>
#include <QCoroTask>
#include <memory>

namespace wavorly {

class Clock;
class StorageService;

class QuillonNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ isOidcAuthenticated NOTIFY stateChanged)
    Q_PROPERTY(bool hydrated READ hydrated NOTIFY stateChanged)
    Q_PROPERTY(wavorly::UserState user READ user NOTIFY stateChanged)
    Q_PROPERTY(QString themeMode READ themeModeText NOTIFY stateChanged)

public:
    QuillonNotifier(std::shared_ptr<StorageService> storage, std::shared_ptr<Clock> clock, QString apiBaseUrl,
                    QObject *parent = nullptr);

    const QuillonState &state() const { return state_; }
    bool isOidcAuthenticated() const;
    bool hydrated() const { return state_.hydrated; }
    UserState user() const { return state_.user; }
    QString themeModeText() const { return themeModeName(state_.settings.themeMode); }

    // Loads the saved user and settings. A failure of either falls back to its default; the state is
    // hydrated in every case so that the silent sign-in can run.
    QCoro::Task<void> hydrate();
    // A token without an expiry clears the old expiry: it must not count as expired.
    void setOidcTokens(const QString &accessToken, const std::optional<QDateTime> &tokenExpiry,
                       const std::optional<QString> &refreshToken);
    void setUser(const UserState &user);
    void clearUser();
    void clearOidcTokens();
    void setSignedOut();
    void setThemeMode(ThemeMode mode);

Q_SIGNALS:
    void stateChanged();

private:
    void setState(const QuillonState &next);

    std::shared_ptr<StorageService> storage_;
    std::shared_ptr<Clock> clock_;
    QString apiBaseUrl_;
    QuillonState state_;
};

} // namespace wavorly
