#include "core/Redact.h"

#include <QRegularExpression>

namespace wavorly {

QString redactSecrets(const QString &text)
{
    static const QString kMask = QStringLiteral("[redacted]");
    // "key": "value", key=value and Bearer value, for the keys that carry credentials.
    static const QRegularExpression keyed(
        QStringLiteral(R"((["']?(?:access_token|refresh_token|id_token|refreshToken|accessToken|code|code_verifier|)"
                       R"(client_secret|password|session|token)["']?\s*[:=]\s*["']?)([^"'&\s,}]+))"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression bearer(QStringLiteral(R"((Bearer\s+)([^\s"',}]+))"),
                                           QRegularExpression::CaseInsensitiveOption);
    // Anything that looks like an opaque token or a JWT: long runs of base64url and dots.
    static const QRegularExpression opaque(QStringLiteral(R"([A-Za-z0-9_\-]{24,}(?:\.[A-Za-z0-9_\-]+)*)"));
    QString out = text;
    out.replace(keyed, QStringLiteral("\\1") + kMask);
    out.replace(bearer, QStringLiteral("\\1") + kMask);
    out.replace(opaque, kMask);
    return out;
}

} // namespace wavorly
