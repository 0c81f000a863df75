#pragma once
// Opening a URL in the system browser.

#include <QUrl>

namespace wavorly {

class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // False when the platform reports that it cannot open the URL.
    virtual bool open(const QUrl &url) = 0;
};

class DesktopUrlOpener : public UrlOpener
{
public:
    bool open(const QUrl &url) override;
};

} // namespace wavorly
