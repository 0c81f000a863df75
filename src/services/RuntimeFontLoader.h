#pragma once
// Makes a font that the theme override names usable at run time: from the disk cache or an https
// download, checked against its SHA-256 digest, registered with the UI toolkit under the given family.
// Every failure ends in none (the compiled font stays) and one "[font] ..." line in the log.

#include "models/ThemeOverride.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace wavorly {

class RuntimeFontLoader : public QObject
{
    Q_OBJECT
public:
    // Registers font bytes under a family name; throws on failure.
    using Register = std::function<void(const QByteArray &bytes, const QString &family)>;

    static constexpr std::chrono::milliseconds downloadTimeout{20'000};
    static constexpr qint64 maxBytes = 5'242'880;

    struct Options
    {
        std::function<QString()> cacheDir;                 // default: "fonts" under the app data folder
        Register registerFont;                             // default: registerFontData
        std::optional<QSslConfiguration> sslConfiguration; // default: the system's trust store
        std::chrono::milliseconds timeout = downloadTimeout;
        qint64 maxBytes = RuntimeFontLoader::maxBytes;
    };

    explicit RuntimeFontLoader(QObject *parent = nullptr);
    explicit RuntimeFontLoader(Options options, QObject *parent = nullptr);
    ~RuntimeFontLoader() override;

    // The family to use, or none. Never fails.
    QCoro::Task<std::optional<QString>> ensure(FontOverride font);

    static QString sha256Hex(const QByteArray &bytes);
    // The toolkit's runtime font loading; the family name then selects the font even when the file
    // names itself otherwise.
    static void registerFontData(const QByteArray &bytes, const QString &family);

    QString cacheDir() const;
    QString cacheFileFor(const QString &sha256) const;
    const QSet<QString> &registeredDigests() const { return registered_; }

private:
    std::optional<QByteArray> cached(const QString &sha256);
    QCoro::Task<std::optional<QByteArray>> download(QUrl url, QString sha256);
    void store(const QString &sha256, const QByteArray &bytes);

    Options options_;
    std::unique_ptr<QNetworkAccessManager> nam_;
    QSet<QString> registered_;
};

} // namespace wavorly
