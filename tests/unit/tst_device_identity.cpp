// Device identity: made once, kept in the preferences, shared by every reader of a run.
#include "app/Container.h"
#include "core/DeviceIdentity.h"
#include "core/Errors.h"
#include "core/Preferences.h"

#include "TestAwait.h"

#include <QtTest>

using namespace wavorly;
using wavorly::test::await;

// Checks how a device id is created, stored and read again, using real preference files in a
// temporary folder. Most tests go through a Container, whose identity service loads on get and
// then offers the result through current; one calls load on the service directly. All but the last
// test share one preferences path, which is cleared between runs.
class TestDeviceIdentity : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString prefsPath() const { return dir.filePath(QStringLiteral("prefs.ini")); }

private Q_SLOTS:
    // Qt Test calls this before every test function and every data row, so no run sees an id left
    // by the one before.
    void init() { QFile::remove(prefsPath()); }

    void firstStartStoresAnIdThatLaterStartsRead()
    {
        QString first;
        {
            // The inner scope destroys this container before the second is built, so the id can
            // only carry over through the preferences file.
            Container container({.preferences = std::make_shared<Preferences>(prefsPath())});
            QVERIFY(!container.deviceIdentity().current());
            const DeviceIdentity identity = await(container.deviceIdentity().get());
            QVERIFY(DeviceIdentityService::isUuidText(identity.deviceId));
            // 32 hex digits plus 4 hyphens, with no braces.
            QCOMPARE(identity.deviceId.size(), 36);
            QCOMPARE(identity.deviceName, DeviceIdentity::platformName());
            QCOMPARE(Preferences(prefsPath()).text(QStringLiteral("device_id")), identity.deviceId);
            first = identity.deviceId;
        }
        Container restarted({.preferences = std::make_shared<Preferences>(prefsPath())});
        QCOMPARE(await(restarted.deviceIdentity().get()).deviceId, first);
    }

    void concurrentReadersShareOneLoad()
    {
        Container container({.preferences = std::make_shared<Preferences>(prefsPath())});
        auto &value = container.deviceIdentity();
        // Both reads are requested before either is awaited; awaiting the first at once would only
        // test a finished load.
        auto a = value.get();
        auto b = value.get();
        const QString idA = await(std::move(a)).deviceId;
        const QString idB = await(std::move(b)).deviceId;
        QCOMPARE(idA, idB);
        QCOMPARE(value.current()->deviceId, idA);
    }

    void storedIdThatIsNotAUuidIsReplaced_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("kept");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("hand edited") << QStringLiteral("my-laptop") << false;
        QTest::newRow("upper case uuid") << QStringLiteral("9617A958-0601-11E8-AE97-52543BE04C81") << false;
        QTest::newRow("braced") << QStringLiteral("{9617a958-0601-11e8-ae97-52543be04c81}") << false;
        // The one accepted form here: lower case, no braces, and a third group starting with 4,
        // where the two rows above have 1.
        QTest::newRow("valid") << QStringLiteral("9617a958-0601-41e8-ae97-52543be04c81") << true;
    }
    void storedIdThatIsNotAUuidIsReplaced()
    {
        QFETCH(QString, stored);
        QFETCH(bool, kept);
        auto prefs = std::make_shared<Preferences>(prefsPath());
        prefs->setText(QStringLiteral("device_id"), stored);
        const DeviceIdentity identity = await(DeviceIdentityService(prefs).load());
        // Equality must match the flag in both directions: a valid id survives unchanged, and a
        // rejected one must really differ afterwards.
        QCOMPARE(identity.deviceId == stored, kept);
        QVERIFY(DeviceIdentityService::isUuidText(identity.deviceId));
        QCOMPARE(prefs->text(QStringLiteral("device_id")), identity.deviceId);
    }

    void unwritablePreferencesFailEveryReader()
    {
        QTemporaryDir readonly;
        // Read and execute without write: the folder can be entered, but the preferences file
        // cannot be created in it.
        QFile::setPermissions(readonly.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        if (QFileInfo(readonly.path()).isWritable())
            QSKIP("running with rights that ignore folder permissions");
        Container container({.preferences = std::make_shared<Preferences>(readonly.filePath(QStringLiteral("p.ini")))});
        QVERIFY_THROWS_EXCEPTION(WavorlyException, await(container.deviceIdentity().get()));
        // A second read must fail as well, so the first failure may not leave behind an id that
        // was never stored.
        QVERIFY_THROWS_EXCEPTION(WavorlyException, await(container.deviceIdentity().get()));
        QVERIFY(!container.deviceIdentity().current());
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentity)
#include "tst_device_identity.moc"
