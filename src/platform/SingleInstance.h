#pragma once
// One running app per profile: two processes on one data folder would send every waiting track and take
// twice. The first start holds a lock file in the profile's data folder and listens on an owner-only
// local socket beside it; a later start asks it to show its window and leaves. A lock left by a killed
// process is stale (its process is gone and its lock released) and is taken over.

#include <QObject>
#include <QString>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

namespace wavorly {

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        First,  // this process is the profile's instance
        Raised, // another one runs and was asked to show its window
        Silent, // another one holds the lock but could not be asked
    };

    // `folder`: the profile's data folder, made owner-only when missing.
    explicit SingleInstance(QString folder, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the profile's lock, or asks its holder to raise its window. A folder where no lock can be
    // written (read-only, full) does not keep the app from starting: that counts as First.
    Claim claim();
    // Takes no more requests; the lock stays until this object goes. Call it while the event loop's
    // objects still exist.
    void stopListening();

    // Where the running instance listens: beside the lock, or, when that path is too long for a
    // socket, in the user's runtime folder under a name made from the profile's folder.
    static QString socketPathFor(const QString &folder);
    static QString lockPathFor(const QString &folder);
    // The one request there is; anything else is dropped.
    static constexpr char kRaise[] = "raise\n";

Q_SIGNALS:
    // Another start on this profile asked for the window.
    void raiseRequested();

private:
    bool askToRaise();
    void listen();
    void serve(QLocalSocket *socket);

    QString folder_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer *server_ = nullptr;
};

} // namespace wavorly
