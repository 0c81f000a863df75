// Credentials on the real keyring: written by one store, read back by a fresh one as after a restart.
#include "app/Container.h"
#include "core/Errors.h"
#include "core/Preferences.h"
#include "platform/SecureStore.h"
#include "quillon/providers/Quillon.h"
#include "quillon/services/SessionCredentialsService.h"

#include "TestAwait.h"

#include <QtTest>

using namespace wavorly;
using wavorly::test::await;

class TestSecureStore : public QObject
{
    Q_OBJECT

    QString service = QStringLiteral("WavorlyTest-") + QString::number(QCoreApplication::applicationPid());

private Q_SLOTS:
    void valuesSurviveANewStore()
    {
        const QString json = QStringLiteral(R"({"refreshToken":"rt-é-1","storedAt":"2026-12-15T10:00:00.000Z"})");
        {
            KeychainSecureStore store(service);
            await(store.write(QStringLiteral("quillon-refresh-token"), json));
        }
        KeychainSecureStore fresh(service);
        QCOMPARE(await(fresh.read(QStringLiteral("quillon-refresh-token"))), std::optional<QString>(json));
    }

    // The app's own path: one run stores the refresh token, the next run's fresh container reads it back.
    void refreshTokenSurvivesARestart()
    {
        QTemporaryDir dir;
        const auto prefs = [&] { return std::make_shared<Preferences>(dir.filePath(QStringLiteral("p.ini"))); };
        {
            Container first({.preferences = prefs()});
            await(first.quillon().credentials().storeRefreshToken(QStringLiteral("rotating-token-1")));
        }
        Container second({.preferences = prefs()});
        QCOMPARE(await(second.quillon().credentials().loadRefreshToken()),
                 std::optional<QString>(QStringLiteral("rotating-token-1")));
        await(second.quillon().logoutOidc());
        Container third({.preferences = prefs()});
        QCOMPARE(await(third.quillon().credentials().loadRefreshToken()), std::optional<QString>());
    }

    void missingKeysReadAsNoneAndDeleteQuietly()
    {
        KeychainSecureStore store(service);
        QCOMPARE(await(store.read(QStringLiteral("never-written"))), std::optional<QString>());
        await(store.remove(QStringLiteral("never-written")));
        await(store.write(QStringLiteral("k"), QStringLiteral("v")));
        await(store.remove(QStringLiteral("k")));
        QCOMPARE(await(store.read(QStringLiteral("k"))), std::optional<QString>());
    }

    void nothingLandsInAPlainFile()
    {
        KeychainSecureStore store(service);
        const QString secret = QStringLiteral("plain-file-canary-") + QString::number(QDateTime::currentMSecsSinceEpoch());
        await(store.write(QStringLiteral("canary"), secret));
        // The keyring keeps its own encrypted files; our config and data folders must not hold the value.
        for (const auto location : {QStandardPaths::AppConfigLocation, QStandardPaths::GenericConfigLocation,
                                    QStandardPaths::AppDataLocation}) {
            QDirIterator it(QStandardPaths::writableLocation(location), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.contains(QStringLiteral("/keyrings/")))
                    continue;
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QVERIFY2(!f.readAll().contains(secret.toUtf8()), qPrintable(path));
            }
        }
        await(store.remove(QStringLiteral("canary")));
    }
};

QTEST_GUILESS_MAIN(TestSecureStore)
#include "tst_secure_store.moc"
