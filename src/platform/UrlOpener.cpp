#include "platform/UrlOpener.h"

#include <QDesktopServices>

namespace wavorly {

bool DesktopUrlOpener::open(const QUrl &url) { return QDesktopServices::openUrl(url); }

} // namespace wavorly
