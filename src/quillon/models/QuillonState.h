#pragma once
// Who is signed in: the account state every API client and screen reads.

#include "core/Json.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>

namespace wavorly {

class UserState
{
    Q_GADGET
    Q_PROPERTY(QString username READ usernameText CONSTANT)
    Q_PROPERTY(QString userId READ userIdText CONSTANT)
public:
    std::optional<QString> username;
    std::optional<QString> userId;
    std::optional<QString> oidcSub;
    std::optional<QString> displayName;
    std::optional<QString> email;

    bool isEmpty() const { return !username && !userId && !oidcSub && !displayName && !email; }
    QString usernameText() const { return username.value_or(QString()); }
    QString userIdText() const { return userId.value_or(QString()); }
    bool operator==(const UserState &) const = default;

    // Each key is an optional string; another type fails.
    static UserState fromJson(const QJsonObject &object);
    // Keys in order, each only when set; the empty user is "{}".
    json::Value toJson() const;
};

enum class ThemeMode { System, Light, Dark };
QString themeModeName(ThemeMode mode);
ThemeMode themeModeFromName(const QString &name); // anything but "light" and "dark" is system

struct SettingsState
{
    QString syncServerHost; // always the API base URL
    ThemeMode themeMode = ThemeMode::System;
    bool operator==(const SettingsState &) const = default;
};

struct QuillonState
{
    UserState user;
    SettingsState settings;
    bool hydrated = false;
    // Whose tokens these are: the tokens' subject, else the user id the API gave (see QuillonNotifier).
    // None exactly while no access token is held. Screens and holders follow this, never the token
    // string: a refresh for the same account leaves it as it is.
    std::optional<QString> account;
    std::optional<QString> accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> tokenExpiry;
    bool signedOut = false;

    bool operator==(const QuillonState &) const = default;
    // A token is held and has not expired at `now`; no expiry counts as not expired.
    bool isOidcAuthenticated(const QDateTime &now) const
    {
        return accessToken && (!tokenExpiry || *tokenExpiry > now);
    }

    // Every field has an initializer, so designated initializers may leave any of them out.
    struct Changes
    {
        std::optional<UserState> user{};
        std::optional<SettingsState> settings{};
        std::optional<bool> hydrated{};
        std::optional<QString> account{};
        std::optional<QString> accessToken{};
        std::optional<QString> refreshToken{};
        std::optional<QDateTime> tokenExpiry{};
        std::optional<bool> signedOut{};
        bool clearAccount = false;
        bool clearAccessToken = false;
        bool clearRefreshToken = false;
        bool clearTokenExpiry = false;
    };
    // A field not given keeps its value; a clear flag wins over a value for the same field.
    QuillonState copyWith(const Changes &changes) const;
};

// The "sub" claim of a JSON Web Token's payload, read without checking the signature; none for a token
// that is no JWT (an opaque access token) or names no subject. Good enough to tell accounts apart: the
// tokens come straight from the provider's token endpoint, which is all OpenID Connect asks of a client
// that only uses the subject to key its own state.
std::optional<QString> jwtSubject(const QString &token);

// The tokens of a code exchange or refresh grant.
struct OidcTokens
{
    QString accessToken;
    std::optional<QString> refreshToken;
    std::optional<QDateTime> expiry;
    // Who they were issued to: the ID token's subject, else the access token's when it is a JWT.
    std::optional<QString> subject;

    // "access_token" required, "refresh_token" and "id_token" optional strings, "expires_in" optional
    // integer seconds from `now`.
    static OidcTokens fromJson(const QJsonObject &object, const QDateTime &now);
};

struct RegisterResponse
{
    QString userId;
    std::optional<QString> username;
    static RegisterResponse fromJson(const QJsonObject &object);
};

} // namespace wavorly

Q_DECLARE_METATYPE(wavorly::UserState)
