#include "StandinDataFile.h"

#include "StandinServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QSaveFile>
#include <QSet>
#include <QTimer>

namespace wavorly::test {

namespace {

const QString Format = QStringLiteral("wavorly-standin-data");
constexpr int Version = 1;
constexpr auto OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

QString digestOf(QByteArrayView bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Temporary file and rename, each step checked; the permissions are set before the rename.
bool writeAtomically(const QString &path, QByteArrayView bytes, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(OwnerOnly) || file.write(bytes.data(), bytes.size()) != bytes.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// Names audio by its content, so a save writes only what is new. A buffer's digest is remembered while
// the buffer is held, since hashing a large upload on every save would stall the stores' locks.
class AudioFolder : public StandinBlobs
{
public:
    explicit AudioFolder(QString dir) : dir_(std::move(dir)) {}

    QString put(const QByteArray &buffer, qsizetype at, qsizetype length) override
    {
        const Key key{buffer.constData(), at, length};
        QString name;
        if (const auto known = previous_.constFind(key); known != previous_.constEnd())
            name = known->name;
        else
            name = digestOf(QByteArrayView(buffer).sliced(at, length));
        current_.insert(key, {buffer, at, length, name});
        return name;
    }

    std::optional<QByteArray> get(const QString &name) const override
    {
        QFile file(dir_ + u'/' + name);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QByteArray bytes = file.readAll();
        if (digestOf(bytes) != name)
            return std::nullopt;
        // The store keeps these very bytes, so the next save knows them without hashing them again.
        previous_.insert(Key{bytes.constData(), 0, bytes.size()}, Piece{bytes, 0, bytes.size(), name});
        return bytes;
    }

    void beginSave() { current_.clear(); }

    // Writes the audio of this save that is not there yet, then forgets what this save did not use.
    bool writeNew(QString *error)
    {
        if (!current_.isEmpty() && !QDir().mkpath(dir_)) {
            *error = QStringLiteral("cannot make %1").arg(dir_);
            return false;
        }
        QFile::setPermissions(dir_, OwnerOnly | QFileDevice::ExeOwner);
        for (const Piece &piece : std::as_const(current_)) {
            const QString path = dir_ + u'/' + piece.name;
            if (QFileInfo(path).size() == piece.length)
                continue;
            if (!writeAtomically(path, QByteArrayView(piece.buffer).sliced(piece.at, piece.length), error))
                return false;
        }
        previous_ = current_;
        return true;
    }

    // After the JSON that names them is written: audio no recording uses any more goes.
    void removeUnused()
    {
        QSet<QString> used;
        for (const Piece &piece : std::as_const(previous_))
            used.insert(piece.name);
        const QDir dir(dir_);
        for (const QString &name : dir.entryList(QDir::Files))
            if (name.size() == 64 && !used.contains(name))
                QFile::remove(dir.filePath(name));
    }

private:
    struct Key
    {
        const char *data;
        qsizetype at;
        qsizetype length;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &key, size_t seed) { return qHashMulti(seed, key.data, key.at, key.length); }
    struct Piece
    {
        QByteArray buffer; // held, so that its address names no other bytes meanwhile
        qsizetype at;
        qsizetype length;
        QString name;
    };

    QString dir_;
    mutable QHash<Key, Piece> previous_;
    QHash<Key, Piece> current_;
};

} // namespace

struct StandinDataFile::State
{
    State(StandinServer *server, const QString &path, std::chrono::milliseconds delay)
        : server(server), path(path), delay(delay), audio(path + QStringLiteral(".audio"))
    {
    }

    StandinServer *server;
    QString path;
    std::chrono::milliseconds delay;
    AudioFolder audio;
    QByteArray written;     // what the file holds now, as far as this process knows
    bool frozen = false;    // a damaged file could not be moved aside: never write over it
    QMutex mutex;           // guards `timer` against the server thread
    QPointer<QTimer> timer; // on the data file's thread
};

StandinDataFile::StandinDataFile(StandinServer &server, QString path, std::chrono::milliseconds saveDelay)
    : state_(std::make_shared<State>(&server, path, saveDelay))
{
}

StandinDataFile::~StandinDataFile()
{
    QMutexLocker lock(&state_->mutex);
    delete state_->timer;
}

void StandinDataFile::load(QStringList *notes)
{
    State &s = *state_;
    QFile file(s.path);
    if (!file.exists()) {
        notes->append(QStringLiteral("no data file yet at %1: starting with demo data").arg(s.path));
        return;
    }
    QString problem;
    QJsonObject stores;
    if (!file.open(QIODevice::ReadOnly)) {
        problem = file.errorString();
    } else {
        const QByteArray bytes = file.readAll();
        file.close();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
        const QJsonObject root = doc.object();
        if (error.error != QJsonParseError::NoError)
            problem = QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset);
        else if (!doc.isObject() || root.value(u"format").toString() != Format)
            problem = QStringLiteral("not a stand-in data file");
        else if (root.value(u"version").toInt() != Version)
            problem = QStringLiteral("version %1 is not %2").arg(root.value(u"version").toInt()).arg(Version);
        else if (!root.value(u"stores").isObject())
            problem = QStringLiteral("it has no stores");
        else {
            stores = root.value(u"stores").toObject();
            s.written = bytes;
        }
    }
    if (!problem.isEmpty()) {
        const QString aside = s.path + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
        if (QFile::rename(s.path, aside)) {
            notes->append(QStringLiteral("the data file %1 is damaged (%2): moved aside to %3, starting with demo data")
                              .arg(s.path, problem, aside));
        } else {
            s.frozen = true;
            notes->append(QStringLiteral("the data file %1 is damaged (%2) and cannot be moved aside: starting with demo "
                                         "data, and nothing of this run will be saved")
                              .arg(s.path, problem));
        }
        return;
    }
    for (const KeptStore &store : s.server->keptStores()) {
        const QJsonValue value = stores.value(store.name);
        if (value.isObject())
            store.load(value.toObject(), s.audio);
        else if (!value.isUndefined())
            notes->append(QStringLiteral("the data file's \"%1\" is not an object: it starts with demo data").arg(store.name));
    }
    notes->append(QStringLiteral("data loaded from %1").arg(s.path));
}

void StandinDataFile::watch()
{
    {
        QMutexLocker lock(&state_->mutex);
        if (state_->timer)
            return;
        auto *timer = new QTimer;
        timer->setSingleShot(true);
        timer->setInterval(state_->delay);
        QObject::connect(timer, &QTimer::timeout, [self = std::weak_ptr<State>(state_), this] {
            if (self.lock()) {
                QString error;
                if (!save(&error))
                    qWarning("[standin] %s", qPrintable(error));
            }
        });
        state_->timer = timer;
    }
    // Counted from the first change since the last save, so a stream of changes still gets saved.
    state_->server->onChange([self = std::weak_ptr<State>(state_)] {
        const auto state = self.lock();
        if (!state)
            return;
        QMutexLocker lock(&state->mutex);
        if (QTimer *timer = state->timer)
            QMetaObject::invokeMethod(timer, [timer] {
                if (!timer->isActive())
                    timer->start();
            });
    });
}

bool StandinDataFile::save(QString *error)
{
    State &s = *state_;
    QString ignored;
    QString &why = error ? *error : ignored;
    if (s.frozen) {
        why = QStringLiteral("not saved: %1 is damaged and was left as it was").arg(s.path);
        return false;
    }
    s.audio.beginSave();
    QJsonObject stores;
    for (const KeptStore &store : s.server->keptStores())
        stores.insert(store.name, store.save(s.audio));
    const QByteArray bytes = QJsonDocument(QJsonObject{{QStringLiteral("format"), Format},
                                                       {QStringLiteral("version"), Version},
                                                       {QStringLiteral("stores"), stores}})
                                 .toJson(QJsonDocument::Compact);
    if (bytes == s.written)
        return true;
    const QString dir = QFileInfo(s.path).absolutePath();
    if (!QDir().mkpath(dir)) {
        why = QStringLiteral("cannot make %1").arg(dir);
        return false;
    }
    if (!s.audio.writeNew(&why) || !writeAtomically(s.path, bytes, &why))
        return false;
    s.written = bytes;
    s.audio.removeUnused();
    return true;
}

} // namespace wavorly::test
