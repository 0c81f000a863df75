#include "core/Preferences.h"

#include "core/Errors.h"
#include "core/OwnerOnly.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace wavorly {

std::shared_ptr<Preferences> Preferences::openDefault()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    makeOwnerOnlyFolder(dir);
    return std::make_shared<Preferences>(dir + QStringLiteral("/preferences.ini"));
}

namespace {

// A file that cannot be read is moved aside before QSettings opens it: otherwise its first write would
// replace it with an empty store, and whatever a person could still recover from it would be gone.
QString setAsideIfUnreadable(const QString &filePath)
{
    if (!QFileInfo::exists(filePath))
        return filePath;
    QSettings probe(filePath, QSettings::IniFormat);
    (void)probe.allKeys(); // the file is read at the first access
    if (probe.status() == QSettings::NoError && QFileInfo(filePath).isReadable())
        return filePath;
    const QString aside = filePath + QStringLiteral(".unreadable-") +
                          QString::number(QDateTime::currentMSecsSinceEpoch());
    if (QFile::rename(filePath, aside))
        qWarning().noquote() << QStringLiteral("preferences: the file could not be read; kept as ") + aside;
    return filePath;
}

} // namespace

Preferences::Preferences(const QString &filePath)
    : settings_(setAsideIfUnreadable(filePath), QSettings::IniFormat)
{
    // A file left readable by all (an earlier build, a copy) holds the device id too.
    if (QFileInfo::exists(filePath))
        makeOwnerOnlyFile(filePath);
}

// Keys such as "remote_config.json" contain dots and no slashes; QSettings keeps them as they are.
std::optional<QString> Preferences::text(const QString &key) const
{
    const QVariant v = settings_.value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> Preferences::integer(const QString &key) const
{
    const QVariant v = settings_.value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

std::optional<double> Preferences::real(const QString &key) const
{
    const QVariant v = settings_.value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? std::optional<double>(d) : std::nullopt;
}

std::optional<bool> Preferences::boolean(const QString &key) const
{
    const QVariant v = settings_.value(key);
    if (!v.isValid())
        return std::nullopt;
    const QString s = v.toString();
    if (s == u"true")
        return true;
    if (s == u"false")
        return false;
    return std::nullopt;
}

bool Preferences::contains(const QString &key) const { return settings_.contains(key); }

void Preferences::setText(const QString &key, const QString &value)
{
    settings_.setValue(key, value);
    commit();
}

void Preferences::setInteger(const QString &key, qint64 value)
{
    settings_.setValue(key, value);
    commit();
}

void Preferences::setReal(const QString &key, double value)
{
    settings_.setValue(key, value);
    commit();
}

void Preferences::setBoolean(const QString &key, bool value)
{
    settings_.setValue(key, value ? QStringLiteral("true") : QStringLiteral("false"));
    commit();
}

void Preferences::remove(const QString &key)
{
    settings_.remove(key);
    commit();
}

void Preferences::commit()
{
    // Each sync writes a new file and renames it over the old one, keeping the old file's mode; an
    // owner-only file in place before the first sync keeps every later one owner-only.
    makeOwnerOnlyFile(settings_.fileName());
    settings_.sync();
    if (settings_.status() != QSettings::NoError)
        throw WavorlyException(QStringLiteral("Could not write the preferences file ") + settings_.fileName());
}

} // namespace wavorly
