#pragma once
// Accounts for tests, in the forms the sign-in module and the stand-in know: made-up access tokens
// shaped as the test provider's (unsigned JWTs that name their subject, so the stand-in keeps one
// account's data across its refreshed tokens), and the steps of signing in, refreshing and signing out
// as the account state holder takes them.

#include "quillon/providers/QuillonNotifier.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace wavorly::test {

// The `serial`-th access token of `subject`, issued by `issuer` when one is named.
inline QString testToken(const QString &subject, int serial = 1, const QString &issuer = {})
{
    const auto part = [](const QByteArray &bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    QJsonObject claims{{QStringLiteral("sub"), subject}, {QStringLiteral("name"), subject}, {QStringLiteral("n"), serial}};
    if (!issuer.isEmpty())
        claims.insert(QStringLiteral("iss"), issuer);
    const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact);
    return part(QByteArrayLiteral(R"({"alg":"none"})")) + u'.' + part(payload) + u'.' + part(QByteArrayLiteral("-"));
}

// A sign-in after none: the subject's first token for an hour, and its user record.
inline void signInTestAccount(QuillonNotifier &account, const QString &subject, int serial = 1)
{
    account.setOidcTokens(testToken(subject, serial), QDateTime::currentDateTime().addSecs(3600),
                          QStringLiteral("refresh-") + subject);
    UserState user = account.user();
    user.username = subject;
    user.userId = QStringLiteral("u-") + subject;
    account.setUser(user);
}

// A token refresh of the account signed in: its next token, and nothing else.
inline void refreshTestAccount(QuillonNotifier &account, const QString &subject, int serial)
{
    account.setOidcTokens(testToken(subject, serial), QDateTime::currentDateTime().addSecs(3600),
                          QStringLiteral("refresh-") + subject);
}

// The local sign-out, in the order the sign-in module takes its steps.
inline void signOutTestAccount(QuillonNotifier &account)
{
    account.setSignedOut();
    account.clearOidcTokens();
    account.clearUser();
}

} // namespace wavorly::test
