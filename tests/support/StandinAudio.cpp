#include "StandinAudio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace wavorly::test {

namespace {

QString avText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// The kept bytes as FFmpeg's input, read in place.
struct MemoryInput
{
    QByteArrayView bytes;
    qint64 at = 0;

    static int read(void *opaque, uint8_t *buffer, int size)
    {
        auto *in = static_cast<MemoryInput *>(opaque);
        const qint64 left = in->bytes.size() - in->at;
        if (left <= 0)
            return AVERROR_EOF;
        const int n = int(std::min<qint64>(size, left));
        std::memcpy(buffer, in->bytes.data() + in->at, size_t(n));
        in->at += n;
        return n;
    }
    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *in = static_cast<MemoryInput *>(opaque);
        if (whence & AVSEEK_SIZE)
            return in->bytes.size();
        qint64 to = offset;
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: to = in->at + offset; break;
        case SEEK_END: to = in->bytes.size() + offset; break;
        default: return -1;
        }
        if (to < 0 || to > in->bytes.size())
            return -1;
        in->at = to;
        return to;
    }
};

struct Decoder
{
    MemoryInput input;
    AVIOContext *io = nullptr;
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    SwrContext *resampler = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    int stream = -1;
    int channels = 0;
    int sampleRate = 0;

    Decoder() = default;
    Decoder(const Decoder &) = delete;
    Decoder &operator=(const Decoder &) = delete;
    ~Decoder()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    bool open(QByteArrayView bytes, QString *error)
    {
        input.bytes = bytes;
        constexpr int bufferSize = 64 * 1024;
        auto *buffer = static_cast<unsigned char *>(av_malloc(bufferSize));
        io = avio_alloc_context(buffer, bufferSize, 0, &input, &MemoryInput::read, nullptr, &MemoryInput::seek);
        if (!io) {
            av_free(buffer);
            *error = QStringLiteral("out of memory");
            return false;
        }
        format = avformat_alloc_context();
        format->pb = io;
        if (int rc = avformat_open_input(&format, nullptr, nullptr, nullptr); rc < 0) {
            *error = QStringLiteral("not audio: ") + avText(rc);
            return false; // avformat_open_input freed `format`
        }
        if (int rc = avformat_find_stream_info(format, nullptr); rc < 0) {
            *error = QStringLiteral("not audio: ") + avText(rc);
            return false;
        }
        const AVCodec *decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0 || !decoder) {
            *error = QStringLiteral("no audio stream");
            return false;
        }
        codec = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(codec, format->streams[stream]->codecpar);
        if (int rc = avcodec_open2(codec, decoder, nullptr); rc < 0) {
            *error = QStringLiteral("cannot decode: ") + avText(rc);
            return false;
        }
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int n = codec->ch_layout.nb_channels;
            av_channel_layout_uninit(&codec->ch_layout);
            av_channel_layout_default(&codec->ch_layout, n > 0 ? n : 1);
        }
        channels = codec->ch_layout.nb_channels;
        sampleRate = codec->sample_rate;
        if (channels < 1 || sampleRate < 1) {
            *error = QStringLiteral("no channels or no sample rate");
            return false;
        }
        if (swr_alloc_set_opts2(&resampler, &codec->ch_layout, AV_SAMPLE_FMT_S16, sampleRate, &codec->ch_layout,
                                codec->sample_fmt, sampleRate, 0, nullptr) < 0 ||
            swr_init(resampler) < 0) {
            *error = QStringLiteral("cannot convert the samples");
            return false;
        }
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return true;
    }

    // Hands every decoded frame on as interleaved 16-bit samples; stops when `take` answers false.
    bool run(const std::function<bool(const qint16 *, int frames)> &take, QString *error)
    {
        std::vector<qint16> out;
        bool more = true;
        const auto drain = [&]() -> int {
            for (;;) {
                int rc = avcodec_receive_frame(codec, frame);
                if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
                    return 0;
                if (rc < 0)
                    return rc;
                const int room = swr_get_out_samples(resampler, frame->nb_samples);
                out.resize(size_t(std::max(room, 0)) * size_t(channels));
                uint8_t *dst = reinterpret_cast<uint8_t *>(out.data());
                const int n = swr_convert(resampler, &dst, room, const_cast<const uint8_t **>(frame->extended_data),
                                          frame->nb_samples);
                av_frame_unref(frame);
                if (n < 0)
                    return n;
                if (n > 0 && !take(out.data(), n)) {
                    more = false;
                    return 0;
                }
            }
        };
        while (more) {
            int rc = av_read_frame(format, packet);
            if (rc == AVERROR_EOF)
                break;
            if (rc < 0) {
                *error = QStringLiteral("read failed: ") + avText(rc);
                return false;
            }
            if (packet->stream_index == stream) {
                rc = avcodec_send_packet(codec, packet);
                // A broken packet is skipped, as players do.
                if (rc >= 0 && (rc = drain()) < 0) {
                    av_packet_unref(packet);
                    *error = QStringLiteral("decode failed: ") + avText(rc);
                    return false;
                }
            }
            av_packet_unref(packet);
        }
        if (more) {
            avcodec_send_packet(codec, nullptr);
            if (int rc = drain(); rc < 0) {
                *error = QStringLiteral("decode failed: ") + avText(rc);
                return false;
            }
        }
        return true;
    }
};

void appendLe(QByteArray &out, quint32 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

QByteArray wavHeader(int rate, int channels, quint32 dataBytes)
{
    QByteArray h;
    h.append("RIFF");
    appendLe(h, 36 + dataBytes, 4);
    h.append("WAVEfmt ");
    appendLe(h, 16, 4);
    appendLe(h, 1, 2); // PCM
    appendLe(h, quint32(channels), 2);
    appendLe(h, quint32(rate), 4);
    appendLe(h, quint32(rate * channels * 2), 4);
    appendLe(h, quint32(channels * 2), 2);
    appendLe(h, 16, 2);
    h.append("data");
    appendLe(h, dataBytes, 4);
    return h;
}

} // namespace

std::optional<AudioFacts> readAudio(QByteArrayView bytes, QString *error, double maxSeconds)
{
    Decoder d;
    if (!d.open(bytes, error))
        return std::nullopt;
    AudioFacts facts;
    facts.sampleRate = d.sampleRate;
    facts.channels = d.channels;
    const qint64 blockFrames = std::max(1, d.sampleRate / 100);
    const qint64 maxFrames = qint64(maxSeconds * d.sampleRate);
    qint64 inBlock = 0;
    int blockPeak = 0;
    const bool ok = d.run([&](const qint16 *samples, int frames) {
        for (int f = 0; f < frames; ++f) {
            for (int c = 0; c < d.channels; ++c)
                blockPeak = std::max(blockPeak, std::abs(int(samples[qsizetype(f) * d.channels + c])));
            if (++inBlock == blockFrames) {
                facts.blockPeaks.append(std::min(1.0, blockPeak / 32767.0));
                inBlock = 0;
                blockPeak = 0;
            }
        }
        facts.frames += frames;
        return facts.frames <= maxFrames;
    }, error);
    if (!ok)
        return std::nullopt;
    if (facts.frames > maxFrames) {
        *error = QStringLiteral("longer than a stand-in keeps");
        return std::nullopt;
    }
    if (inBlock > 0)
        facts.blockPeaks.append(std::min(1.0, blockPeak / 32767.0));
    if (facts.frames == 0) {
        *error = QStringLiteral("no samples");
        return std::nullopt;
    }
    return facts;
}

QList<double> waveformPeaks(const AudioFacts &facts, int buckets)
{
    QList<double> out;
    const qsizetype blocks = facts.blockPeaks.size();
    if (blocks == 0 || buckets < 1)
        return out;
    out.reserve(buckets);
    for (int i = 0; i < buckets; ++i) {
        const qsizetype from = qsizetype(qint64(i) * blocks / buckets);
        const qsizetype to = std::max(from + 1, qsizetype(qint64(i + 1) * blocks / buckets));
        double peak = 0;
        for (qsizetype b = from; b < to && b < blocks; ++b)
            peak = std::max(peak, facts.blockPeaks[b]);
        out.append(std::round(peak * 1000) / 1000);
    }
    return out;
}

std::optional<QByteArray> cutToWav(QByteArrayView bytes, double fromSec, double toSec, qint64 maxBytes, QString *error)
{
    Decoder d;
    if (!d.open(bytes, error))
        return std::nullopt;
    const qint64 first = qint64(std::llround(fromSec * d.sampleRate));
    const qint64 last = qint64(std::llround(toSec * d.sampleRate)); // exclusive
    const qint64 frameBytes = qint64(d.channels) * 2;
    if ((last - first) * frameBytes + 44 > std::min<qint64>(maxBytes, std::numeric_limits<quint32>::max())) {
        *error = QStringLiteral("the cut is too large");
        return std::nullopt;
    }
    QByteArray data;
    data.reserve(qsizetype(std::max<qint64>(0, last - first) * frameBytes));
    qint64 at = 0;
    const bool ok = d.run([&](const qint16 *samples, int frames) {
        const qint64 from = std::max(first, at), to = std::min(last, at + frames);
        if (to > from)
            data.append(reinterpret_cast<const char *>(samples + (from - at) * d.channels),
                        qsizetype((to - from) * frameBytes));
        at += frames;
        return at < last;
    }, error);
    if (!ok)
        return std::nullopt;
    return wavHeader(d.sampleRate, d.channels, quint32(data.size())) + data;
}

} // namespace wavorly::test
