#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <chrono>
#include <map>
#include <memory>

namespace wavorly::test {

// A private Icecast server on 127.0.0.1 with its own free port, config and passwords, fed by ffmpeg
// sine sources. Every call is bounded in time; on failure lastError() says why (with Icecast's log).
class IcecastFixture
{
public:
    static constexpr std::chrono::milliseconds DefaultTimeout{10000};
    // From starting ffmpeg until Icecast shows its source. A cold ffmpeg start (about 200 shared
    // libraries, then lavfi and the encoder) costs little CPU but is stretched by a loaded machine: under
    // a parallel test run beside builds (load 45-60 on 8 cores) it took 4-17 s, beyond the 10 s that
    // once covered the whole start. A source that cannot connect exits, and that fails at once.
    static constexpr std::chrono::milliseconds SourceConnectTimeout{30000};
    // Audio bytes between ICY metadata blocks on MP3 mounts: half a second at 128 kb/s, so a new title
    // reaches listeners quickly (Icecast's own default is 16000).
    static constexpr int MetadataInterval = 8192;
    // A mount configured with charset ISO-8859-1: Icecast converts titles set through setTitle to
    // Latin-1, so listeners get raw non-UTF-8 bytes ("Caf\xe9"), as from many real stations.
    static constexpr QStringView Latin1Mount = u"/latin1";
    // A mount that hands a new listener a burst of what its source sent before (Icecast's burst on
    // connect), so the listener gets those seconds of audio at once, ahead of real time.
    static constexpr QStringView BurstMount = u"/burst.ogg";
    static constexpr int BurstBytes = 400 * 1024;

    IcecastFixture();
    ~IcecastFixture();
    IcecastFixture(const IcecastFixture &) = delete;
    IcecastFixture &operator=(const IcecastFixture &) = delete;

    // Starts Icecast and waits until it answers on its port.
    bool start();
    bool isRunning() const;
    // Stops every mount, then Icecast. Also done by the destructor.
    void stop();

    // Start an ffmpeg source on the mount and wait until a listener gets audio from it: first until
    // Icecast lists the source (waitForSource), then for the mount's first audio bytes (waitForMount).
    bool startMp3Mount(const QString &mount = QStringLiteral("/live"));
    enum class OggCodec { Vorbis, Opus };
    // Ogg carries its title in-band (a Vorbis comment), so it is fixed when the mount starts.
    bool startOggMount(const QString &mount = QStringLiteral("/live.ogg"), const QString &title = {},
                       OggCodec codec = OggCodec::Vorbis);
    // ADTS AAC from ffmpeg, with ICY titles like an MP3 mount.
    bool startAacMount(const QString &mount = QStringLiteral("/live.aac"));
    // An Ogg file (a chained one too) sent as it is, paced by its own time stamps, by oggfwd, a real
    // source client; the mount ends when the file does. Waits only until Icecast shows the source, so
    // a listener hears the file from near its start.
    bool startOggFileMount(const QString &mount, const QString &path);
    // Ogg Vorbis files played one after another by ices2, a real source client, as the links of one
    // chained stream, each once, paced in real time; the mount ends after the last. Waits only until
    // Icecast shows the source.
    bool startIcesPlaylistMount(const QString &mount, const QStringList &files);
    // True once Icecast's statistics (/admin/stats) show a source on the mount; where this fixture
    // started one there, it must be that ffmpeg (told by its user agent), not one that went before.
    bool waitForSource(const QString &mount, std::chrono::milliseconds timeout = SourceConnectTimeout);
    // True once a GET on the mount answers 200 and delivers audio bytes. With the source connected
    // this takes real time only: Icecast hands listeners whole 4 KB buffers of MP3 (about 0.3 s
    // at 128 kb/s with ffmpeg's -re) and Ogg pages in bigger ones (about 2 s).
    bool waitForMount(const QString &mount, std::chrono::milliseconds timeout = DefaultTimeout);
    // Kills the mount's source (listeners see the stream end) and waits until the mount is gone.
    bool stopMount(const QString &mount, std::chrono::milliseconds timeout = DefaultTimeout);
    // Changes the ICY title of an MP3 mount through Icecast's admin metadata call.
    bool setTitle(const QString &mount, const QString &title);

    quint16 port() const { return port_; }
    QUrl baseUrl() const;
    QUrl mountUrl(const QString &mount = QStringLiteral("/live")) const;
    QString sourcePassword() const { return sourcePassword_; }
    QString adminPassword() const { return adminPassword_; }

    QString lastError() const { return lastError_; }
    // Icecast's error log so far (empty before start).
    QString errorLog() const;

private:
    struct HttpReply
    {
        int status = 0;
        QByteArray head;
        QByteArray body;
        QString error;
    };

    // Why Icecast is not running, with its exit, output and error log.
    QString notRunning() const;
    bool prepareDirectories();
    bool writeConfig();
    bool startOnce();
    bool startGuard();
    void stopIcecast();
    bool startSource(const QString &mount, const QString &lavfiSource, const QStringList &codecArguments,
                     const QString &contentType, const QString &format);
    bool startSourceOnce(const QString &mount, const QString &lavfiSource, const QStringList &codecArguments,
                         const QString &contentType, const QString &format);
    HttpReply get(const QByteArray &target, const QByteArray &extraHeaders, std::chrono::milliseconds timeout,
                  bool stopAfterFirstBodyBytes) const;
    QByteArray adminAuthorization() const;
    QString processOutput(QProcess *process) const;
    bool sourceExited(const QString &mount);
    QString sourceReport(const QString &mount) const;
    bool fail(const QString &message);

    std::unique_ptr<QTemporaryDir> dir_;
    QString configPath_;
    QString logDir_;
    quint16 port_ = 0;
    QString sourcePassword_;
    QString adminPassword_;
    std::unique_ptr<QProcess> icecast_;
    std::unique_ptr<QProcess> guard_;
    struct Source
    {
        std::unique_ptr<QProcess> process;
        QString userAgent;
    };
    std::map<QString, Source> sources_;
    int sourceStarts_ = 0;
    QString lastError_;
};

} // namespace wavorly::test
