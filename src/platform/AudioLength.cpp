#include "platform/AudioLength.h"

#include "platform/FfmpegLibrary.h"

#include <limits>

namespace wavorly {

namespace {

const FfmpegApi &avApi() { return FfmpegLibrary::loadOnce().api; }

// The containers an audio file of the upload dialog comes in. Playlists and other formats that name
// further files (hls, concat) are not among them.
constexpr const char *kAudioContainers =
    "mp3,mov,mp4,m4a,aac,ogg,flac,wav,w64,matroska,webm,aiff,asf,caf,wv,ape,amr,ac3,eac3";

int readDevice(void *opaque, uint8_t *buffer, int size)
{
    auto *device = static_cast<QIODevice *>(opaque);
    const qint64 n = device->read(reinterpret_cast<char *>(buffer), size);
    if (n < 0)
        return AVERROR(EIO);
    return n == 0 ? AVERROR_EOF : int(n);
}

int64_t seekDevice(void *opaque, int64_t offset, int whence)
{
    auto *device = static_cast<QIODevice *>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return device->size();
    qint64 to = offset;
    if (whence == SEEK_CUR)
        to += device->pos();
    else if (whence == SEEK_END)
        to += device->size();
    else if (whence != SEEK_SET)
        return -1;
    return to >= 0 && device->seek(to) ? to : -1;
}

// The input and its I/O over the device, freed in the order FFmpeg needs.
struct Opened
{
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;

    Opened() = default;
    Opened(const Opened &) = delete;
    Opened &operator=(const Opened &) = delete;
    ~Opened()
    {
        avApi().avformat_close_input(&format);
        if (io) {
            avApi().av_free(io->buffer);
            avApi().avio_context_free(&io);
        }
    }
};

// The end of the stream's last packet, from its first; none without timed packets.
std::optional<std::chrono::milliseconds> lengthOfPackets(AVFormatContext *format, int stream)
{
    const AVStream *audio = format->streams[stream];
    AVPacket *packet = avApi().av_packet_alloc();
    if (!packet)
        return std::nullopt;
    int64_t first = audio->start_time;
    int64_t end = std::numeric_limits<int64_t>::min();
    while (avApi().av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == stream) {
            const int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (at != AV_NOPTS_VALUE) {
                if (first == AV_NOPTS_VALUE)
                    first = at;
                end = std::max(end, at + std::max<int64_t>(packet->duration, 0));
            }
        }
        avApi().av_packet_unref(packet);
    }
    avApi().av_packet_free(&packet);
    if (first == AV_NOPTS_VALUE || end <= first || audio->time_base.den <= 0)
        return std::nullopt;
    const double seconds = double(end - first) * audio->time_base.num / audio->time_base.den;
    return std::chrono::milliseconds(qint64(seconds * 1000.0));
}

} // namespace

std::optional<std::chrono::milliseconds> probeAudioLength(QIODevice &device)
{
    if (!device.isOpen() || !device.isReadable() || !FfmpegLibrary::loadOnce().ok)
        return std::nullopt;
    constexpr int kBufferSize = 64 * 1024;
    Opened probe;
    auto *buffer = static_cast<unsigned char *>(avApi().av_malloc(kBufferSize));
    if (!buffer)
        return std::nullopt;
    probe.io = avApi().avio_alloc_context(buffer, kBufferSize, 0, &device, readDevice, nullptr,
                                           device.isSequential() ? nullptr : seekDevice);
    if (!probe.io) {
        avApi().av_free(buffer);
        return std::nullopt;
    }
    probe.format = avApi().avformat_alloc_context();
    if (!probe.format)
        return std::nullopt;
    probe.format->pb = probe.io;
    probe.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary *options = nullptr;
    avApi().av_dict_set(&options, "format_whitelist", kAudioContainers, 0);
    // Nothing besides the device: no demuxer may open another file or address.
    avApi().av_dict_set(&options, "protocol_whitelist", "none", 0);
    const int opened = avApi().avformat_open_input(&probe.format, "", nullptr, &options);
    avApi().av_dict_free(&options);
    if (opened < 0)
        return std::nullopt; // avformat_open_input has freed the context
    if (avApi().avformat_find_stream_info(probe.format, nullptr) < 0)
        return std::nullopt;
    const int stream = avApi().av_find_best_stream(probe.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0)
        return std::nullopt;
    // A length guessed from the bit rate is off for variable rates: the packets tell it exactly.
    if (probe.format->duration != AV_NOPTS_VALUE && probe.format->duration > 0 &&
        probe.format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        return std::chrono::milliseconds(probe.format->duration / 1000);
    if (const auto counted = lengthOfPackets(probe.format, stream))
        return counted;
    if (probe.format->duration != AV_NOPTS_VALUE && probe.format->duration > 0)
        return std::chrono::milliseconds(probe.format->duration / 1000);
    return std::nullopt;
}

} // namespace wavorly
