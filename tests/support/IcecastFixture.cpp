#include "IcecastFixture.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <optional>

#include <unistd.h>
#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

using namespace Qt::StringLiterals;

namespace wavorly::test {

namespace {

constexpr int StartAttempts = 5;
constexpr int PollIntervalMs = 25;
// Each poll is a new connection to an Icecast that is itself short of CPU while ffmpeg starts.
constexpr int SourcePollIntervalMs = 100;
constexpr qsizetype MaxQuotedLog = 4000;

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

QString findProgram(const QString &name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {u"/usr/bin"_s, u"/usr/sbin"_s, u"/usr/local/bin"_s});
    return path;
}

QString randomSecret()
{
    // Hex only, so the password can sit in an icecast:// URL without escaping.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(words), sizeof words).toHex());
}

quint16 pickFreePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress(QHostAddress::LocalHost), 0)) return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

bool othersCanTraverse(const QString &path)
{
    QDir dir(QFileInfo(path).absoluteFilePath());
    while (true) {
        if (!(QFileInfo(dir.absolutePath()).permissions() & QFileDevice::ExeOther)) return false;
        if (dir.isRoot()) return true;
        if (!dir.cdUp()) return false;
    }
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, 60000));
}

QString tail(const QString &text)
{
    return text.size() <= MaxQuotedLog ? text : u"..."_s + text.right(MaxQuotedLog);
}

// The user agent of each source in Icecast's statistics, by mount.
std::map<QString, QString> sourceAgents(const QByteArray &stats)
{
    std::map<QString, QString> agents;
    QXmlStreamReader xml(stats);
    if (!xml.readNextStartElement() || xml.name() != u"icestats") return agents;
    while (xml.readNextStartElement()) {
        if (xml.name() != u"source") {
            xml.skipCurrentElement();
            continue;
        }
        QString &agent = agents[xml.attributes().value(u"mount"_s).toString()];
        while (xml.readNextStartElement()) {
            if (xml.name() == u"user_agent") agent = xml.readElementText();
            else xml.skipCurrentElement();
        }
    }
    return agents;
}

// CPU time a process has used (user and system), or -1 where /proc cannot tell: a starved start shows as
// little CPU over a long wait, a stuck one as much.
double cpuSeconds(qint64 pid)
{
#ifdef Q_OS_LINUX
    QFile file(u"/proc/%1/stat"_s.arg(pid));
    if (pid <= 0 || !file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray stat = file.readAll();
    // The command name may hold spaces; utime and stime are the 12th and 13th fields after it.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const long ticks = ::sysconf(_SC_CLK_TCK);
    if (fields.size() < 13 || ticks <= 0) return -1;
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(ticks);
#else
    Q_UNUSED(pid);
    return -1;
#endif
}

QString loadAverage()
{
    QFile file(u"/proc/loadavg"_s);
    if (!file.open(QIODevice::ReadOnly)) return u"unknown"_s;
    return QString::fromLatin1(file.readAll().split(' ').mid(0, 3).join(' '));
}

void configureChild(QProcess &process)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
#ifdef Q_OS_LINUX
    // A crashed or killed test must not leave servers and encoders running behind it.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
}

void killAndWait(QProcess &process)
{
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    process.waitForFinished(3000);
}

} // namespace

IcecastFixture::IcecastFixture() : sourcePassword_(randomSecret()), adminPassword_(randomSecret()) {}

IcecastFixture::~IcecastFixture()
{
    stop();
}

bool IcecastFixture::fail(const QString &message)
{
    lastError_ = message;
    return false;
}

QString IcecastFixture::processOutput(QProcess *process) const
{
    return process ? QString::fromUtf8(process->readAll()).trimmed() : QString();
}

QString IcecastFixture::errorLog() const
{
    if (logDir_.isEmpty()) return {};
    QFile file(QDir(logDir_).filePath(u"error.log"_s));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

QUrl IcecastFixture::baseUrl() const
{
    QUrl url;
    url.setScheme(u"http"_s);
    url.setHost(u"127.0.0.1"_s);
    url.setPort(port_);
    url.setPath(u"/"_s);
    return url;
}

QUrl IcecastFixture::mountUrl(const QString &mount) const
{
    QUrl url = baseUrl();
    url.setPath(mount);
    return url;
}

bool IcecastFixture::isRunning() const
{
    return icecast_ && icecast_->state() == QProcess::Running;
}

QString IcecastFixture::notRunning() const
{
    if (!icecast_) return u"Icecast is not running; call start() first"_s;
    return u"Icecast is not running (exit code %1, %2)\noutput: %3\nerror log: %4"_s.arg(icecast_->exitCode())
        .arg(icecast_->exitStatus() == QProcess::CrashExit ? u"killed or crashed"_s : u"exited"_s,
             processOutput(icecast_.get()), tail(errorLog()));
}

bool IcecastFixture::prepareDirectories()
{
    const bool root = runningAsRoot();
    QString base = QDir::tempPath();
    // As root Icecast switches to nobody before opening its logs, so every folder above them must be
    // traversable by others; /tmp always is.
    if (root && !othersCanTraverse(base)) base = u"/tmp"_s;
    dir_ = std::make_unique<QTemporaryDir>(base + u"/wavorly-icecast-XXXXXX"_s);
    if (!dir_->isValid())
        return fail(u"cannot create a temporary folder under %1: %2"_s.arg(base, dir_->errorString()));

    logDir_ = dir_->filePath(u"log"_s);
    configPath_ = dir_->filePath(u"icecast.xml"_s);
    if (!QDir().mkpath(logDir_)) return fail(u"cannot create %1"_s.arg(logDir_));
    if (root) {
        const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        const bool ok =
            QFile::setPermissions(dir_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ExeOwner | QFileDevice::ExeGroup |
                                                    QFileDevice::ExeOther) &&
            QFile::setPermissions(logDir_, all);
        if (!ok) return fail(u"cannot open %1 to the nobody user"_s.arg(logDir_));
    }
    return true;
}

bool IcecastFixture::writeConfig()
{
    QFile file(configPath_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(u"cannot write %1: %2"_s.arg(configPath_, file.errorString()));

    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(u"icecast"_s);
    xml.writeTextElement(u"location"_s, u"loopback"_s);
    xml.writeTextElement(u"admin"_s, u"tests@127.0.0.1"_s);
    xml.writeTextElement(u"hostname"_s, u"127.0.0.1"_s);

    xml.writeStartElement(u"limits"_s);
    xml.writeTextElement(u"clients"_s, u"100"_s);
    xml.writeTextElement(u"sources"_s, u"32"_s);
    xml.writeTextElement(u"queue-size"_s, u"524288"_s);
    xml.writeTextElement(u"client-timeout"_s, u"30"_s);
    xml.writeTextElement(u"header-timeout"_s, u"15"_s);
    xml.writeTextElement(u"source-timeout"_s, u"10"_s);
    // Without a burst a new title reaches a listener at its next metadata block, not after the backlog.
    xml.writeTextElement(u"burst-on-connect"_s, u"0"_s);
    xml.writeEndElement();

    xml.writeStartElement(u"authentication"_s);
    xml.writeTextElement(u"source-password"_s, sourcePassword_);
    xml.writeTextElement(u"relay-password"_s, randomSecret());
    xml.writeTextElement(u"admin-user"_s, u"admin"_s);
    xml.writeTextElement(u"admin-password"_s, adminPassword_);
    xml.writeEndElement();

    xml.writeStartElement(u"listen-socket"_s);
    xml.writeTextElement(u"port"_s, QString::number(port_));
    xml.writeTextElement(u"bind-address"_s, u"127.0.0.1"_s);
    xml.writeEndElement();

    xml.writeTextElement(u"fileserve"_s, u"1"_s);

    // Icecast re-encodes MP3 titles to each mount's charset, Latin-1 unless told otherwise.
    xml.writeStartElement(u"mount"_s);
    xml.writeAttribute(u"type"_s, u"default"_s);
    xml.writeTextElement(u"charset"_s, u"UTF-8"_s);
    xml.writeTextElement(u"mp3-metadata-interval"_s, QString::number(MetadataInterval));
    xml.writeEndElement();

    xml.writeStartElement(u"mount"_s);
    xml.writeAttribute(u"type"_s, u"normal"_s);
    xml.writeTextElement(u"mount-name"_s, Latin1Mount.toString());
    xml.writeTextElement(u"charset"_s, u"ISO-8859-1"_s);
    xml.writeTextElement(u"mp3-metadata-interval"_s, QString::number(MetadataInterval));
    xml.writeEndElement();

    xml.writeStartElement(u"mount"_s);
    xml.writeAttribute(u"type"_s, u"normal"_s);
    xml.writeTextElement(u"mount-name"_s, BurstMount.toString());
    xml.writeTextElement(u"burst-size"_s, QString::number(BurstBytes));
    xml.writeEndElement();

    xml.writeStartElement(u"paths"_s);
    xml.writeTextElement(u"basedir"_s, dir_->path());
    xml.writeTextElement(u"logdir"_s, logDir_);
    xml.writeTextElement(u"webroot"_s, u"/usr/share/icecast2/web"_s);
    xml.writeTextElement(u"adminroot"_s, u"/usr/share/icecast2/admin"_s);
    xml.writeEndElement();

    xml.writeStartElement(u"logging"_s);
    xml.writeTextElement(u"accesslog"_s, u"access.log"_s);
    xml.writeTextElement(u"errorlog"_s, u"error.log"_s);
    xml.writeTextElement(u"loglevel"_s, u"3"_s);
    xml.writeTextElement(u"logsize"_s, u"10000"_s);
    xml.writeEndElement();

    xml.writeStartElement(u"security"_s);
    xml.writeTextElement(u"chroot"_s, u"0"_s);
    if (runningAsRoot()) {
        // Icecast refuses to keep running as root.
        xml.writeStartElement(u"changeowner"_s);
        xml.writeTextElement(u"user"_s, u"nobody"_s);
        xml.writeTextElement(u"group"_s, u"nogroup"_s);
        xml.writeEndElement();
    }
    xml.writeEndElement();

    xml.writeEndElement();
    xml.writeEndDocument();
    file.close();
    if (xml.hasError() || file.error() != QFileDevice::NoError)
        return fail(u"cannot write %1"_s.arg(configPath_));
    return true;
}

bool IcecastFixture::start()
{
    if (isRunning()) return true;
    const QString program = findProgram(u"icecast2"_s);
    if (program.isEmpty()) return fail(u"icecast2 is not installed (Debian package icecast2)"_s);
    if (!dir_ && !prepareDirectories()) return false;

    for (int attempt = 1; attempt <= StartAttempts; ++attempt) {
        if (startOnce()) {
            lastError_.clear();
            return true;
        }
        stopIcecast();
    }
    return fail(u"Icecast did not start in %1 attempts; the last: %2"_s.arg(StartAttempts).arg(lastError_));
}

bool IcecastFixture::startOnce()
{
    // The port is free now but another process may take it before Icecast binds; start() retries then.
    port_ = pickFreePort();
    if (port_ == 0) return fail(u"no free port on 127.0.0.1"_s);
    if (!writeConfig()) return false;
    QFile::remove(QDir(logDir_).filePath(u"error.log"_s));
    QFile::remove(QDir(logDir_).filePath(u"access.log"_s));

    icecast_ = std::make_unique<QProcess>();
    configureChild(*icecast_);
    icecast_->setWorkingDirectory(dir_->path());
    icecast_->start(findProgram(u"icecast2"_s), {u"-c"_s, configPath_});
    if (!icecast_->waitForStarted(5000))
        return fail(u"cannot run icecast2: %1"_s.arg(icecast_->errorString()));
    if (runningAsRoot() && !startGuard()) return false;

    const QDeadlineTimer deadline(DefaultTimeout);
    while (!deadline.hasExpired()) {
        if (icecast_->state() == QProcess::NotRunning || icecast_->waitForFinished(0)) {
            return fail(
                u"icecast2 exited with code %1 before listening on 127.0.0.1:%2\noutput: %3\nerror log: %4"_s
                    .arg(icecast_->exitCode())
                    .arg(port_)
                    .arg(processOutput(icecast_.get()), tail(errorLog())));
        }
        // An authenticated answer proves the listener is this Icecast and not another one that won the port.
        const auto wait = std::chrono::milliseconds(std::min(remainingMs(deadline), 1000));
        const HttpReply reply = get("/admin/listmounts", adminAuthorization(), wait, false);
        if (reply.status == 200) return true;
        QTest::qWait(PollIntervalMs);
    }
    return fail(
        u"icecast2 did not answer on 127.0.0.1:%1 within %2 ms\noutput: %3\nerror log: %4"_s.arg(port_)
            .arg(DefaultTimeout.count())
            .arg(processOutput(icecast_.get()), tail(errorLog())));
}

void IcecastFixture::stop()
{
    for (auto &[mount, source] : sources_)
        killAndWait(*source.process);
    sources_.clear();
    stopIcecast();
}

void IcecastFixture::stopIcecast()
{
    // Nothing of a test server's state needs a clean shutdown, and a graceful one costs a second.
    if (icecast_) killAndWait(*icecast_);
    icecast_.reset();
    if (guard_) killAndWait(*guard_);
    guard_.reset();
}

bool IcecastFixture::startGuard()
{
    // Icecast's switch to nobody clears its parent-death signal, so a crashed test would leave it
    // running. The guard kills it once its stdin, a pipe only this process holds, reaches end of file.
    guard_ = std::make_unique<QProcess>();
    guard_->setProcessChannelMode(QProcess::ForwardedChannels);
    guard_->start(u"/bin/sh"_s, {u"-c"_s, u"read -r line; kill -9 \"$1\" 2>/dev/null"_s, u"icecast-guard"_s,
                                 QString::number(icecast_->processId())});
    if (!guard_->waitForStarted(5000))
        return fail(u"cannot run the icecast guard: %1"_s.arg(guard_->errorString()));
    return true;
}

bool IcecastFixture::startMp3Mount(const QString &mount)
{
    return startSource(mount, u"sine=frequency=440:sample_rate=44100"_s,
                       {u"-c:a"_s, u"libmp3lame"_s, u"-b:a"_s, u"128k"_s, u"-id3v2_version"_s, u"0"_s,
                        u"-write_xing"_s, u"0"_s},
                       u"audio/mpeg"_s, u"mp3"_s);
}

bool IcecastFixture::startAacMount(const QString &mount)
{
    return startSource(mount, u"sine=frequency=440:sample_rate=44100"_s, {u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"128k"_s},
                       u"audio/aac"_s, u"adts"_s);
}

bool IcecastFixture::startOggFileMount(const QString &mount, const QString &path)
{
    if (!isRunning()) return fail(notRunning());
    if (sources_.count(mount)) return fail(u"mount %1 already has a source"_s.arg(mount));
    const QString program = findProgram(u"oggfwd"_s);
    if (program.isEmpty()) return fail(u"oggfwd is not installed (Debian package oggfwd)"_s);
    if (!QFileInfo(path).isReadable()) return fail(u"cannot read %1"_s.arg(path));
    auto process = std::make_unique<QProcess>();
    configureChild(*process);
    process->setStandardInputFile(path);
    process->start(program, {u"127.0.0.1"_s, QString::number(port_), sourcePassword_, mount});
    if (!process->waitForStarted(5000)) return fail(u"cannot run oggfwd: %1"_s.arg(process->errorString()));
    // libshout names itself as the user agent; any source on the mount is this one.
    sources_.emplace(mount, Source{std::move(process), QString()});
    return waitForSource(mount);
}

bool IcecastFixture::startIcesPlaylistMount(const QString &mount, const QStringList &files)
{
    if (!isRunning()) return fail(notRunning());
    if (sources_.count(mount)) return fail(u"mount %1 already has a source"_s.arg(mount));
    const QString program = findProgram(u"ices2"_s);
    if (program.isEmpty()) return fail(u"ices2 is not installed (Debian package ices2)"_s);
    const QString folder = dir_->filePath(u"ices%1"_s.arg(++sourceStarts_));
    if (!QDir().mkpath(folder)) return fail(u"cannot create %1"_s.arg(folder));
    QFile playlist(folder + u"/playlist.txt"_s);
    if (!playlist.open(QIODevice::WriteOnly)) return fail(u"cannot write %1"_s.arg(playlist.fileName()));
    for (const QString &file : files) {
        if (!QFileInfo(file).isReadable()) return fail(u"cannot read %1"_s.arg(file));
        playlist.write(QFileInfo(file).absoluteFilePath().toUtf8() + '\n');
    }
    playlist.close();
    const QString configPath = folder + u"/ices.xml"_s;
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)) return fail(u"cannot write %1"_s.arg(configPath));
    QXmlStreamWriter xml(&config);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(u"ices"_s);
    xml.writeTextElement(u"background"_s, u"0"_s);
    xml.writeTextElement(u"logpath"_s, folder);
    xml.writeTextElement(u"logfile"_s, u"ices.log"_s);
    xml.writeTextElement(u"loglevel"_s, u"3"_s);
    xml.writeTextElement(u"consolelog"_s, u"1"_s);
    xml.writeStartElement(u"stream"_s);
    xml.writeStartElement(u"metadata"_s);
    xml.writeTextElement(u"name"_s, u"Fixture chain"_s);
    xml.writeEndElement();
    xml.writeStartElement(u"input"_s);
    xml.writeTextElement(u"module"_s, u"playlist"_s);
    const auto param = [&xml](const QString &name, const QString &value) {
        xml.writeStartElement(u"param"_s);
        xml.writeAttribute(u"name"_s, name);
        xml.writeCharacters(value);
        xml.writeEndElement();
    };
    param(u"type"_s, u"basic"_s);
    param(u"file"_s, playlist.fileName());
    param(u"random"_s, u"0"_s);
    param(u"once"_s, u"1"_s);
    xml.writeEndElement();
    xml.writeStartElement(u"instance"_s);
    xml.writeTextElement(u"hostname"_s, u"127.0.0.1"_s);
    xml.writeTextElement(u"port"_s, QString::number(port_));
    xml.writeTextElement(u"password"_s, sourcePassword_);
    xml.writeTextElement(u"mount"_s, mount);
    xml.writeTextElement(u"yp"_s, u"0"_s);
    xml.writeTextElement(u"reconnectattempts"_s, u"0"_s);
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    config.close();
    if (xml.hasError() || config.error() != QFileDevice::NoError) return fail(u"cannot write %1"_s.arg(configPath));

    auto process = std::make_unique<QProcess>();
    configureChild(*process);
    process->setWorkingDirectory(folder);
    process->start(program, {configPath});
    if (!process->waitForStarted(5000)) return fail(u"cannot run ices2: %1"_s.arg(process->errorString()));
    // libshout names itself as the user agent; any source on the mount is this one.
    sources_.emplace(mount, Source{std::move(process), QString()});
    return waitForSource(mount);
}

bool IcecastFixture::startOggMount(const QString &mount, const QString &title, OggCodec oggCodec)
{
    // Icecast hands a new Ogg listener whole buffers of pages; a little noise (a pure tone packs to
    // 2 KB/s) and short pages fill them sooner, so the mount answers faster.
    const bool opus = oggCodec == OggCodec::Opus;
    const QString tone = u"aevalsrc=0.2*sin(2*PI*440*t)+0.05*(random(0)-0.5):s=%1"_s.arg(opus ? 48000 : 44100);
    QStringList codec{u"-c:a"_s, opus ? u"libopus"_s : u"libvorbis"_s, u"-b:a"_s, opus ? u"64k"_s : u"96k"_s,
                      u"-page_duration"_s, u"100000"_s};
    if (!title.isEmpty()) codec << u"-metadata"_s << u"title=%1"_s.arg(title);
    return startSource(mount, tone, codec, u"application/ogg"_s, u"ogg"_s);
}

bool IcecastFixture::startSource(const QString &mount, const QString &lavfiSource,
                                 const QStringList &codecArguments, const QString &contentType,
                                 const QString &format)
{
    if (startSourceOnce(mount, lavfiSource, codecArguments, contentType, format)) return true;
    // Seen once in a loaded parallel run: Icecast crashed (SIGSEGV) while its first source connected.
    // With no other mount lost, a fresh Icecast on a new port and one more try are as good as the old.
    const auto only = sources_.find(mount);
    if (isRunning() || !icecast_ || sources_.size() != (only == sources_.end() ? 0u : 1u)) return false;
    qWarning("Icecast stopped while %s started (%s); starting it again", qPrintable(mount), qPrintable(notRunning()));
    if (only != sources_.end()) {
        killAndWait(*only->second.process);
        sources_.erase(only);
    }
    stopIcecast();
    return start() && startSourceOnce(mount, lavfiSource, codecArguments, contentType, format);
}

bool IcecastFixture::startSourceOnce(const QString &mount, const QString &lavfiSource,
                                     const QStringList &codecArguments, const QString &contentType,
                                     const QString &format)
{
    // Seen once in a loaded parallel run: Icecast answered its start, then was gone before the first
    // mount. With no mount lost yet, a fresh start on a new port is as good as the old one.
    if (!isRunning() && icecast_ && sources_.empty()) {
        qWarning("Icecast exited after its start (%s); starting it again", qPrintable(notRunning()));
        stopIcecast();
        if (!start()) return false;
    }
    if (!isRunning()) return fail(notRunning());
    if (!mount.startsWith(u'/')) return fail(u"a mount starts with '/': %1"_s.arg(mount));
    if (sources_.count(mount)) return fail(u"mount %1 already has a source"_s.arg(mount));
    const QString program = findProgram(u"ffmpeg"_s);
    if (program.isEmpty()) return fail(u"ffmpeg is not installed"_s);

    QStringList arguments{u"-nostdin"_s, u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-re"_s,
                          u"-f"_s,       u"lavfi"_s,        u"-i"_s,        lavfiSource};
    arguments << codecArguments;
    // Icecast shows the user agent in its statistics only, not to listeners.
    const QString userAgent = u"wavorly-fixture/%1"_s.arg(++sourceStarts_);
    arguments << u"-content_type"_s << contentType << u"-user_agent"_s << userAgent << u"-f"_s << format
              << u"icecast://source:%1@127.0.0.1:%2%3"_s.arg(sourcePassword_).arg(port_).arg(mount);

    // Seen once under a full parallel run: Icecast had just answered us, yet refused the source's
    // connection. A source that could not connect at all is simply started again.
    for (int attempt = 1;; ++attempt) {
        auto process = std::make_unique<QProcess>();
        configureChild(*process);
        process->start(program, arguments);
        if (!process->waitForStarted(5000)) return fail(u"cannot run ffmpeg: %1"_s.arg(process->errorString()));
        sources_.emplace(mount, Source{std::move(process), userAgent});
        // Two waits, as the two have different causes: the start is CPU-bound and long under load, the
        // first audio after it takes real time only.
        if (waitForSource(mount) && waitForMount(mount)) return true;
        if (attempt == 3 || !lastError_.contains(u"Connection refused"_s) || sources_.count(mount)) return false;
        QTest::qWait(300);
    }
}

bool IcecastFixture::sourceExited(const QString &mount)
{
    const auto source = sources_.find(mount);
    if (source == sources_.end()) return false;
    QProcess &process = *source->second.process;
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(0)) return false;
    const QString output = processOutput(&process);
    const int code = process.exitCode();
    sources_.erase(source);
    fail(u"the ffmpeg source of %1 exited with code %2: %3\nIcecast error log: %4"_s.arg(mount)
             .arg(code)
             .arg(output, tail(errorLog())));
    return true;
}

QString IcecastFixture::sourceReport(const QString &mount) const
{
    QString report;
    const auto source = sources_.find(mount);
    if (source == sources_.end()) {
        report = u"no ffmpeg of this fixture feeds %1"_s.arg(mount);
    } else {
        QProcess *process = source->second.process.get();
        const double cpu = cpuSeconds(process->processId());
        const QString output = processOutput(process);
        report = u"ffmpeg (pid %1) is running and has used %2 s of CPU; its output: %3"_s
                     .arg(process->processId())
                     .arg(cpu < 0 ? u"?"_s : QString::number(cpu, 'f', 2))
                     .arg(output.isEmpty() ? u"(none)"_s : tail(output));
    }
    return report + u"\nload average: %1\nIcecast error log: %2"_s.arg(loadAverage(), tail(errorLog()));
}

bool IcecastFixture::waitForSource(const QString &mount, std::chrono::milliseconds timeout)
{
    if (!isRunning()) return fail(notRunning());
    const auto ours = sources_.find(mount);
    const QString expected = ours == sources_.end() ? QString() : ours->second.userAgent;
    QElapsedTimer waited;
    waited.start();
    const QDeadlineTimer deadline(timeout);
    HttpReply last;
    std::optional<QString> agent;
    do {
        if (sourceExited(mount)) return false;
        const auto wait = std::chrono::milliseconds(std::min(remainingMs(deadline), 2000));
        // All mounts: asked about an absent one, Icecast would log a warning on every poll.
        last = get("/admin/stats", adminAuthorization(), wait, false);
        if (last.status == 200) {
            const auto agents = sourceAgents(last.body);
            const auto source = agents.find(mount);
            agent = source == agents.end() ? std::nullopt : std::optional(source->second);
            if (agent && (expected.isEmpty() || *agent == expected)) return true;
        }
        QTest::qWait(SourcePollIntervalMs);
    } while (!deadline.hasExpired());
    if (sourceExited(mount)) return false;
    const QString seen = agent ? u"a source with user agent \"%1\""_s.arg(*agent) : u"no source"_s;
    return fail(u"Icecast showed %1 on %2 %3 ms after ffmpeg started (last answer: %4 %5)\n%6"_s.arg(seen, mount)
                    .arg(waited.elapsed())
                    .arg(last.status)
                    .arg(last.error, sourceReport(mount)));
}

bool IcecastFixture::waitForMount(const QString &mount, std::chrono::milliseconds timeout)
{
    const QDeadlineTimer deadline(timeout);
    HttpReply last;
    do {
        if (sourceExited(mount)) return false;
        const auto wait = std::chrono::milliseconds(std::min(remainingMs(deadline), 2000));
        last = get(mount.toUtf8(), {}, wait, true);
        if (last.status == 200 && !last.body.isEmpty()) return true;
        QTest::qWait(PollIntervalMs);
    } while (!deadline.hasExpired());
    if (sourceExited(mount)) return false;
    return fail(u"mount %1 did not stream within %2 ms (last answer: %3 %4)\n%5"_s.arg(mount)
                    .arg(timeout.count())
                    .arg(last.status)
                    .arg(last.error, sourceReport(mount)));
}

bool IcecastFixture::stopMount(const QString &mount, std::chrono::milliseconds timeout)
{
    const auto source = sources_.find(mount);
    if (source == sources_.end()) return fail(u"mount %1 has no source"_s.arg(mount));
    // A kill closes the source socket at once, the way a dropped encoder looks to Icecast.
    killAndWait(*source->second.process);
    sources_.erase(source);

    const QDeadlineTimer deadline(timeout);
    while (!deadline.hasExpired()) {
        const auto wait = std::chrono::milliseconds(std::min(remainingMs(deadline), 2000));
        const HttpReply reply = get(mount.toUtf8(), {}, wait, true);
        if (reply.status == 404) return true;
        QTest::qWait(PollIntervalMs);
    }
    return fail(
        u"mount %1 still answers %2 ms after its source was killed"_s.arg(mount).arg(timeout.count()));
}

bool IcecastFixture::setTitle(const QString &mount, const QString &title)
{
    if (!isRunning()) return fail(notRunning());
    // Percent-encode every reserved byte: a bare '&' or '+' in a title would cut or change it.
    const QByteArray target = "/admin/metadata?mount=" + QUrl::toPercentEncoding(mount, "/") +
                              "&mode=updinfo&charset=UTF-8&song=" + QUrl::toPercentEncoding(title);
    const HttpReply reply = get(target, adminAuthorization(), std::chrono::milliseconds(5000), false);
    if (reply.status != 200 || !reply.body.contains("<return>1</return>")) {
        return fail(u"title update of %1 failed: HTTP %2 %3 %4"_s.arg(mount)
                        .arg(reply.status)
                        .arg(reply.error, QString::fromUtf8(reply.body).trimmed()));
    }
    return true;
}

QByteArray IcecastFixture::adminAuthorization() const
{
    return "Authorization: Basic " + (u"admin:"_s + adminPassword_).toUtf8().toBase64() + "\r\n";
}

IcecastFixture::HttpReply IcecastFixture::get(const QByteArray &target, const QByteArray &extraHeaders,
                                              std::chrono::milliseconds timeout,
                                              bool stopAfterFirstBodyBytes) const
{
    HttpReply reply;
    const QDeadlineTimer deadline(timeout);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port_);
    if (!socket.waitForConnected(remainingMs(deadline))) {
        reply.error = socket.errorString();
        return reply;
    }
    socket.write("GET " + target + " HTTP/1.0\r\nHost: 127.0.0.1:" + QByteArray::number(port_) +
                 "\r\nUser-Agent: wavorly-tests\r\n" + extraHeaders + "\r\n");

    QByteArray data;
    qsizetype headEnd = -1;
    qsizetype contentLength = -1;
    while (true) {
        data += socket.readAll();
        if (headEnd < 0) {
            headEnd = data.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                reply.head = data.left(headEnd);
                const QList<QByteArray> statusLine = reply.head.left(reply.head.indexOf("\r\n")).split(' ');
                reply.status = statusLine.size() > 1 ? statusLine.at(1).toInt() : 0;
                for (const QByteArray &line : reply.head.split('\n')) {
                    const qsizetype colon = line.indexOf(':');
                    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                        contentLength = line.mid(colon + 1).trimmed().toLongLong();
                }
            }
        }
        if (headEnd >= 0) {
            reply.body = data.mid(headEnd + 4);
            if (stopAfterFirstBodyBytes && !reply.body.isEmpty()) break;
            if (contentLength >= 0 && reply.body.size() >= contentLength) break;
        }
        if (socket.state() != QAbstractSocket::ConnectedState || deadline.hasExpired()) break;
        if (!socket.waitForReadyRead(remainingMs(deadline)) &&
            socket.state() == QAbstractSocket::ConnectedState) {
            reply.error = u"no answer in time"_s;
            break;
        }
    }
    if (headEnd < 0 && reply.error.isEmpty()) reply.error = u"connection closed before the response head"_s;
    socket.abort();
    return reply;
}

} // namespace wavorly::test
