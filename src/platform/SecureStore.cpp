#include "platform/SecureStore.h"

#include "core/Errors.h"

#include <QCoroSignal>
#include <qt6keychain/keychain.h>

namespace wavorly {

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

namespace {
// Runs one keyring job to its end and turns its error into an exception.
QCoro::Task<void> runJob(QKeychain::Job *job, const QString &what)
{
    job->setAutoDelete(false);
    std::unique_ptr<QKeychain::Job> owned(job);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw WavorlyException(QStringLiteral("Secure storage could not %1: %2").arg(what, job->errorString()));
}
} // namespace

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(service_);
    job->setKey(key);
    std::unique_ptr<QKeychain::ReadPasswordJob> owned(job);
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw WavorlyException(QStringLiteral("Secure storage could not read: ") + job->errorString());
    co_return job->textData();
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(service_);
    job->setKey(key);
    job->setTextData(value);
    co_await runJob(job, QStringLiteral("write"));
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(service_);
    job->setKey(key);
    co_await runJob(job, QStringLiteral("delete"));
}

QCoro::Task<std::optional<QString>> InMemorySecureStore::read(QString key)
{
    const auto it = entries_.constFind(key);
    co_return it == entries_.cend() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<void> InMemorySecureStore::write(QString key, QString value)
{
    entries_.insert(key, value);
    co_return;
}

QCoro::Task<void> InMemorySecureStore::remove(QString key)
{
    entries_.remove(key);
    co_return;
}

} // namespace wavorly
