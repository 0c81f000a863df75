#pragma once
// The one place that scrubs secrets from text that may be logged or shown: token-like values after
// known keys ("access_token", "refresh_token", "code", "Bearer", "session", ...) and any long
// token-shaped run of characters.

#include <QString>

namespace wavorly {

QString redactSecrets(const QString &text);

} // namespace wavorly
