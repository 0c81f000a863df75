#pragma once
// The per-user key-value store: an INI file under the app's config folder, or a file a test names.
//
// Writes take the store's lock file beside it. A lock that no live process holds (a writer killed while
// it held it) is removed when the store opens and before each write, so it costs no wait; while a live
// writer holds it, a write waits at most a moment and is then kept in memory (reads see it) and written
// once the lock is free, so no write holds up the UI thread for long.

#include <QSettings>
#include <QString>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>

class QTimer;

namespace wavorly {

class Preferences
{
public:
    // The user's own store (AppConfigLocation/preferences.ini).
    static std::shared_ptr<Preferences> openDefault();
    explicit Preferences(const QString &filePath);
    ~Preferences();

    std::optional<QString> text(const QString &key) const;
    std::optional<qint64> integer(const QString &key) const;
    std::optional<double> real(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    bool contains(const QString &key) const;

    // Each write reaches the file before it returns, unless a live writer holds the lock (see above); a
    // store that cannot be written throws.
    void setText(const QString &key, const QString &value);
    void setInteger(const QString &key, qint64 value);
    void setReal(const QString &key, double value);
    void setBoolean(const QString &key, bool value);
    void remove(const QString &key);

    QString filePath() const { return settings_.fileName(); }
    // Whether a write waits in memory for a live writer's lock.
    bool hasDeferredWrite() const { return deferred_; }

    // The lock file of the store at `filePath`.
    static QString lockFilePath(const QString &filePath);
    // Removes the lock file when no live process holds it. True when there is none afterwards.
    static bool clearStaleLock(const QString &filePath);

    static constexpr std::chrono::milliseconds kLockWait{200};
    static constexpr std::chrono::milliseconds kRetryInterval{500};

private:
    void commit();
    // True once the lock file is gone or stale, false when a live writer still holds it after kLockWait.
    bool lockIsFree() const;
    void deferCommit();

    // Writes only when this class says so: QSettings' own write from the event loop would wait for a
    // live writer's lock there.
    class Store : public QSettings
    {
    public:
        using QSettings::QSettings;

    protected:
        bool event(QEvent *event) override;
    };

    Store settings_;
    bool deferred_ = false;
    std::unique_ptr<QTimer> retry_;
};

} // namespace wavorly
