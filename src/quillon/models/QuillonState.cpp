/*
 * Holds the conversions for the signed-in user's state: JSON to and from the user record, theme
 * modes to and from their names, and server replies to typed values. State is changed by copying,
 * with copyWith() applying a set of changes to a new value. The user's id in a token reply is read
 * from the tokens themselves through jwtSubject().
 */
#include "quillon/models/QuillonState.h"

#include <QJsonDocument>
#include <QStringList>

namespace wavorly {

namespace {
// Shared by fromJson() and toJson(), so that what one writes the other finds.
const QString kUsername = QStringLiteral("username");
const QString kUserId = QStringLiteral("user_id");
const QString kOidcSub = QStringLiteral("oidc_sub");
const QString kDisplayName = QStringLiteral("display_name");
const QString kEmail = QStringLiteral("email");
} // namespace

UserState UserState::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("UserState"));
    UserState u;
    u.username = r.optionalText(kUsername);
    u.userId = r.optionalText(kUserId);
    u.oidcSub = r.optionalText(kOidcSub);
    u.displayName = r.optionalText(kDisplayName);
    u.email = r.optionalText(kEmail);
    return u;
}

json::Value UserState::toJson() const
{
    json::Object o;
    // Pairs of references, so no text is copied; they live only as long as this call. Absent
    // values are left out of the object instead of written as null.
    const std::pair<const QString &, const std::optional<QString> &> fields[] = {
        {kUsername, username}, {kUserId, userId}, {kOidcSub, oidcSub}, {kDisplayName, displayName}, {kEmail, email}};
    for (const auto &[key, value] : fields)
        if (value)
            o.add(key, *value);
    return o;
}

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::Dark:
        return QStringLiteral("dark");
    case ThemeMode::System:
        break;
    }
    return QStringLiteral("system");
}

// The comparison is exact: "Dark" with a capital gives System, as does an unknown or empty name.
ThemeMode themeModeFromName(const QString &name)
{
    if (name == u"light")
        return ThemeMode::Light;
    if (name == u"dark")
        return ThemeMode::Dark;
    return ThemeMode::System;
}

// An unset change means "keep", so it cannot also mean "remove"; the clear flags exist for that.
// They are applied last and win: an access token given together with clearAccessToken leaves none.
QuillonState QuillonState::copyWith(const Changes &c) const
{
    QuillonState next = *this;
    if (c.user)
        next.user = *c.user;
    if (c.settings)
        next.settings = *c.settings;
    if (c.hydrated)
        next.hydrated = *c.hydrated;
    if (c.account)
        next.account = c.account;
    if (c.accessToken)
        next.accessToken = c.accessToken;
    if (c.refreshToken)
        next.refreshToken = c.refreshToken;
    if (c.tokenExpiry)
        next.tokenExpiry = c.tokenExpiry;
    if (c.signedOut)
        next.signedOut = *c.signedOut;
    if (c.clearAccount)
        next.account.reset();
    if (c.clearAccessToken)
        next.accessToken.reset();
    if (c.clearRefreshToken)
        next.refreshToken.reset();
    if (c.clearTokenExpiry)
        next.tokenExpiry.reset();
    return next;
}

// Reads the "sub" claim from a token's middle part, or gives none when the token does not have
// that form.
std::optional<QString> jwtSubject(const QString &token)
{
    const QStringList parts = token.split(u'.');
    // split() keeps empty parts, so "a..c" still counts three and needs the second check; "a.b"
    // fails on the count.
    if (parts.size() != 3 || parts[1].isEmpty())
        return std::nullopt;
    // Decoding stops at a character outside the base64url alphabet; by default Qt would skip it
    // and decode the rest.
    const QByteArray::FromBase64Result payload = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!payload)
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(*payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue sub = document.object().value(u"sub");
    // A numeric or empty subject counts as none.
    if (!sub.isString() || sub.toString().isEmpty())
        return std::nullopt;
    return sub.toString();
}

OidcTokens OidcTokens::fromJson(const QJsonObject &object, const QDateTime &now)
{
    const json::ObjectReader r(object, QStringLiteral("token response"));
    OidcTokens t;
    t.accessToken = r.requiredText(QStringLiteral("access_token"));
    t.refreshToken = r.optionalText(QStringLiteral("refresh_token"));
    const std::optional<QString> idToken = r.optionalText(QStringLiteral("id_token"));
    // The reply gives a lifetime, not a moment: 3600 with a `now` of 12:00 gives 13:00. Without it
    // the expiry stays unset.
    if (const auto seconds = r.optionalInteger(QStringLiteral("expires_in")))
        t.expiry = now.addSecs(*seconds);
    // The ID token is asked first. The access token is the fallback when that one is absent or
    // yields no subject; if it is not a JWT either, the subject stays empty.
    t.subject = idToken ? jwtSubject(*idToken) : std::nullopt;
    if (!t.subject)
        t.subject = jwtSubject(t.accessToken);
    return t;
}

RegisterResponse RegisterResponse::fromJson(const QJsonObject &object)
{
    const json::ObjectReader r(object, QStringLiteral("RegisterResponse"));
    // Filled by position: the user id first, then the optional user name.
    return {r.requiredText(QStringLiteral("user_id")), r.optionalText(QStringLiteral("username"))};
}

} // namespace wavorly
