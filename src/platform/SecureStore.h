#pragma once
// Credentials for the current user: the system keyring in the app, a map in unit tests. Never a file.

#include <QHash>
#include <QString>
#include <QCoroTask>
#include <optional>

namespace wavorly {

class SecureStore
{
public:
    virtual ~SecureStore() = default;
    // None when the key holds nothing; a keyring failure throws WavorlyException.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    // Deleting a key that holds nothing is not an error.
    virtual QCoro::Task<void> remove(QString key) = 0;
};

class KeychainSecureStore : public SecureStore
{
public:
    explicit KeychainSecureStore(QString service = QStringLiteral("Wavorly"));
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    QString service_;
};

class InMemorySecureStore : public SecureStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<void> remove(QString key) override;
    const QHash<QString, QString> &entries() const { return entries_; }

private:
    QHash<QString, QString> entries_;
};

} // namespace wavorly
