#pragma once
// The per-user key-value store: an INI file under the app's config folder, or a file a test names.

#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

namespace wavorly {

class Preferences
{
public:
    // The user's own store (AppConfigLocation/preferences.ini).
    static std::shared_ptr<Preferences> openDefault();
    explicit Preferences(const QString &filePath);

    std::optional<QString> text(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> real(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    bool contains(const QString &key) const;

    // Each write reaches the file before it returns; a store that cannot be written throws.
    void setText(const QString &key, const QString &value);
    void setInteger(const QString &key, qint64 value);
    void setReal(const QString &key, double value);
    void setBoolean(const QString &key, bool value);
    void remove(const QString &key);

    QString filePath() const { return settings_.fileName(); }

private:
    void commit();
    QSettings settings_;
};

} // namespace wavorly
