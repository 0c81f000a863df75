#pragma once
// The about screen's values: the version once the package information is there, the fixed build line,
// the configured tagline and notice, and the legal and support links that are set. It also makes the
// feedback screen's forms.

#include "providers/DerivedValue.h"
#include "providers/shell/FeedbackForm.h"

#include <QObject>
#include <QVariantList>
#include <functional>
#include <memory>

namespace wavorly {

class UrlOpener;

struct AboutDependencies
{
    std::function<QCoro::Task<PackageInfo>()> packageInfo; // fails when it cannot be had
    DerivedValueBase *tagline = nullptr;                   // copy "about.tagline"
    DerivedValueBase *notice = nullptr;                    // copy "about.notice"
    DerivedValueBase *privacy = nullptr;                   // links "privacy", "terms", "support"
    DerivedValueBase *terms = nullptr;
    DerivedValueBase *support = nullptr;
    std::shared_ptr<UrlOpener> urlOpener;
    FeedbackDependencies feedback;
};

class AboutInfo : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY packageInfoChanged)
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY packageInfoChanged)
    Q_PROPERTY(QString buildLine READ buildLine CONSTANT)
    Q_PROPERTY(QString tagline READ tagline NOTIFY textsChanged)
    Q_PROPERTY(QString notice READ notice NOTIFY textsChanged)
    // [{key, label, url}] in the order privacy, terms, support; only the links that are set.
    Q_PROPERTY(QVariantList links READ links NOTIFY textsChanged)

public:
    explicit AboutInfo(AboutDependencies deps, QObject *parent = nullptr);

    bool ready() const { return package_.has_value(); }
    // "Version 1.4.2": the build number stays out of it.
    QString versionLine() const;
    // "Build a651cf5 · 2026-10-01": the commit the app was configured from, and its date.
    QString buildLine() const;
    QString tagline() const;
    // Trimmed; empty: no notice.
    QString notice() const;
    QVariantList links() const;

    // Opens a link text in the browser; a text that does not parse is ignored, and without a browser
    // browserMissing gives the address to open by hand.
    Q_INVOKABLE void openUrl(const QString &text);
    // A form for the feedback screen, owned by `owner` (the screen).
    Q_INVOKABLE wavorly::FeedbackForm *beginFeedback(QObject *owner);

Q_SIGNALS:
    void browserMissing(const QString &url);
    void packageInfoChanged();
    void textsChanged();

private:
    QCoro::Task<void> loadPackageInfo();

    AboutDependencies deps_;
    std::optional<PackageInfo> package_;
};

} // namespace wavorly
