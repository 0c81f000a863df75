/*
 * Gathers the about screen's texts from sources that become known at different times. The
 * constructor subscribes to the configured texts and starts the one load of the package
 * information; the getters work out their result afresh on each read, so a view only has to read
 * again when a signal comes.
 */
#include "providers/shell/AboutInfo.h"

#include "core/Async.h"
#include "core/BuildStamp.h"
#include "platform/UrlOpener.h"

#include <QPointer>
#include <QUrl>
#include <QVariantMap>

namespace wavorly {

namespace {
QString textOf(const DerivedValueBase *value) { return value ? value->variant().toString() : QString(); }
} // namespace

QString AboutInfo::buildLine() const
{
    QString line = QStringLiteral("Build ") + QString::fromUtf8(build::buildCommit);
    // Without a date the separator goes too, and the line ends at the commit.
    if (const QString date = QString::fromUtf8(build::buildDate); !date.isEmpty())
        line += QStringLiteral(" \u00B7 ") + date;
    return line;
}

AboutInfo::AboutInfo(AboutDependencies deps, QObject *parent) : QObject(parent), deps_(std::move(deps))
{
    // One signal stands for all five values, so a change to any of them makes views read the
    // tagline, notice and links again.
    for (DerivedValueBase *value : {deps_.tagline, deps_.notice, deps_.privacy, deps_.terms, deps_.support})
        if (value)
            connect(value, &DerivedValueBase::changed, this, &AboutInfo::textsChanged);
    if (deps_.packageInfo)
        detach(loadPackageInfo(), QStringLiteral("package information"));
}

QCoro::Task<void> AboutInfo::loadPackageInfo()
{
    // This object may be destroyed while the load is awaited, so no member may be touched after
    // the co_await until self has been checked.
    const QPointer<AboutInfo> self(this);
    auto load = deps_.packageInfo;
    try {
        auto pending = load();
        PackageInfo info = co_await std::move(pending);
        if (!self)
            co_return;
        // Stored before the signal, since listeners read ready and versionLine at once.
        package_ = std::move(info);
        Q_EMIT packageInfoChanged();
    } catch (const std::exception &e) {
        // The screen keeps waiting; there is nothing better to show without a version.
        qInfo().noquote() << "package information unavailable:" << e.what();
    }
}

QString AboutInfo::versionLine() const
{
    return package_ ? QStringLiteral("Version ") + package_->version : QString();
}

QString AboutInfo::tagline() const { return textOf(deps_.tagline); }

QString AboutInfo::notice() const { return textOf(deps_.notice).trimmed(); }

QVariantList AboutInfo::links() const
{
    const struct
    {
        const char *key;
        const char *label;
        const DerivedValueBase *value;
    } rows[] = {{"privacy", "Privacy Policy", deps_.privacy},
                {"terms", "Terms of Service", deps_.terms},
                {"support", "Support", deps_.support}};
    QVariantList out;
    for (const auto &row : rows) {
        const QString url = textOf(row.value);
        // A missing value and an empty text both give no row: with only terms set, the list has
        // one entry.
        if (url.isEmpty())
            continue;
        out.append(QVariantMap{{QStringLiteral("key"), QString::fromLatin1(row.key)},
                               {QStringLiteral("label"), QString::fromLatin1(row.label)},
                               {QStringLiteral("url"), url}});
    }
    return out;
}

void AboutInfo::openUrl(const QString &text) const
{
    // A text like "privacy.html" parses as a relative URL, so validity alone is not enough and a
    // scheme is required too.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || !deps_.urlOpener)
        return;
    deps_.urlOpener->open(url);
}

FeedbackForm *AboutInfo::beginFeedback(QObject *owner) { return new FeedbackForm(deps_.feedback, owner); }

} // namespace wavorly
