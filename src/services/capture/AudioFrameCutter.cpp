#include "services/capture/AudioFrameCutter.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace wavorly {

namespace {

struct Frame
{
    qsizetype length = 0;
    quint32 layout = 0;
    int samples = 0; // per channel
    int rate = 0;
};

constexpr qsizetype kMpegHeaderBytes = 4;
constexpr qsizetype kAdtsHeaderBytes = 7;

// An MPEG audio frame header (layers I-III, MPEG 1, 2 and 2.5); free-format bitrates are refused, as
// their length cannot be told from the header.
std::optional<Frame> mpegFrame(const uchar *p)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return std::nullopt;
    const int version = (p[1] >> 3) & 3; // 0: 2.5, 2: 2, 3: 1
    const int layer = (p[1] >> 1) & 3;   // 1: III, 2: II, 3: I
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3 || (p[3] & 3) == 2)
        return std::nullopt;
    static constexpr int kBitrates[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}, // MPEG 1, layer I
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},    // MPEG 1, layer II
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},     // MPEG 1, layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},    // MPEG 2 and 2.5, layer I
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},         // MPEG 2 and 2.5, II and III
    };
    static constexpr int kRates[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const int row = mpeg1 ? 3 - layer : (layer == 3 ? 3 : 4);
    const qint64 bitrate = qint64(kBitrates[row][bitrateIndex]) * 1000;
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    const int padding = (p[2] >> 1) & 1;
    qsizetype length = 0;
    if (layer == 3)
        length = (12 * bitrate / rate + padding) * 4;
    else if (layer == 1 && !mpeg1)
        length = 72 * bitrate / rate + padding;
    else
        length = 144 * bitrate / rate + padding;
    if (length < kMpegHeaderBytes)
        return std::nullopt;
    const int samples = layer == 3 ? 384 : (layer == 1 && !mpeg1 ? 576 : 1152);
    return Frame{length, quint32(version) << 4 | quint32(layer) << 2 | quint32(rateIndex), samples, rate};
}

// An ADTS frame header.
std::optional<Frame> adtsFrame(const uchar *p)
{
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0)
        return std::nullopt;
    const int rateIndex = (p[2] >> 2) & 0xF;
    if (rateIndex > 12)
        return std::nullopt;
    const qsizetype headerBytes = (p[1] & 1) ? kAdtsHeaderBytes : kAdtsHeaderBytes + 2;
    const qsizetype length = qsizetype(p[3] & 3) << 11 | qsizetype(p[4]) << 3 | qsizetype(p[5] >> 5);
    if (length < headerBytes)
        return std::nullopt;
    const quint32 channels = quint32(p[2] & 1) << 2 | quint32(p[3] >> 6);
    const quint32 id = (p[1] >> 3) & 1;
    const quint32 profile = p[2] >> 6;
    static constexpr int kRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                       22050, 16000, 12000, 11025, 8000,  7350};
    const int blocks = (p[6] & 3) + 1;
    return Frame{length, id << 12 | profile << 8 | quint32(rateIndex) << 3 | channels, 1024 * blocks,
                 kRates[rateIndex]};
}

std::optional<Frame> frameAt(AudioFrameCutter::Mode mode, QByteArrayView bytes, qsizetype at)
{
    const qsizetype need = mode == AudioFrameCutter::Mode::Mpeg ? kMpegHeaderBytes : kAdtsHeaderBytes;
    if (bytes.size() - at < need)
        return std::nullopt;
    const auto *p = reinterpret_cast<const uchar *>(bytes.data() + at);
    return mode == AudioFrameCutter::Mode::Mpeg ? mpegFrame(p) : adtsFrame(p);
}

enum class Check { Yes, No, NeedMore };

// Whether `count` frames of one layout follow each other from `at` (and, when `layout` is set, of that one).
Check framesFollow(AudioFrameCutter::Mode mode, QByteArrayView bytes, qsizetype at, int count,
                   std::optional<quint32> layout)
{
    for (int i = 0; i < count; ++i) {
        const qsizetype need = mode == AudioFrameCutter::Mode::Mpeg ? kMpegHeaderBytes : kAdtsHeaderBytes;
        if (bytes.size() - at < need)
            return Check::NeedMore;
        const std::optional<Frame> frame = frameAt(mode, bytes, at);
        if (!frame || (layout && frame->layout != *layout))
            return Check::No;
        layout = frame->layout;
        at += frame->length;
    }
    return Check::Yes;
}

} // namespace

QByteArray AudioFrameCutter::add(QByteArrayView bytes)
{
    if (mode_ == Mode::Raw)
        return bytes.toByteArray();
    held_.append(bytes.data(), bytes.size());
    if (mode_ != Mode::Sniffing)
        return takeFrames();
    return sniff();
}

QByteArray AudioFrameCutter::sniff()
{
    // Every decision below rests on bytes already held, and one that needs more waits for them, so the
    // lock falls on the same byte however the stream is split: the first position within the first
    // kSniffBytes where kLockFrames frames follow, MPEG audio before ADTS.
    constexpr int kLockFrames = 3;
    const qsizetype limit = std::min<qsizetype>(held_.size(), kSniffBytes - sniffedBytes_);
    for (; scanFrom_ < limit; ++scanFrom_) {
        if (uchar(held_[scanFrom_]) != 0xFF)
            continue;
        for (const Mode mode : {Mode::Mpeg, Mode::Adts}) {
            const Check check = framesFollow(mode, held_, scanFrom_, kLockFrames, std::nullopt);
            if (check == Check::NeedMore)
                return {}; // a later layout must not win over one not yet decided
            if (check == Check::No)
                continue;
            mode_ = mode;
            layout_ = frameAt(mode, held_, scanFrom_)->layout;
            // The broken frame the stream began with.
            dropped_ += scanFrom_;
            held_.remove(0, scanFrom_);
            scanFrom_ = 0;
            return takeFrames();
        }
    }
    if (sniffedBytes_ + held_.size() < kSniffBytes)
        return {};
    mode_ = Mode::Raw;
    scanFrom_ = 0;
    return std::exchange(held_, QByteArray());
}

QByteArray AudioFrameCutter::takeFrames()
{
    QByteArray out;
    qsizetype at = 0;
    const qsizetype need = mode_ == Mode::Mpeg ? kMpegHeaderBytes : kAdtsHeaderBytes;
    while (at < held_.size()) {
        if (!lost_) {
            const std::optional<Frame> frame = frameAt(mode_, held_, at);
            if (frame && frame->layout == layout_) {
                if (held_.size() - at < frame->length)
                    break; // unfinished: waits for more bytes
                out.append(held_.constData() + at, frame->length);
                at += frame->length;
                samples_ += frame->samples;
                rate_ = frame->rate;
                continue;
            }
            if (held_.size() - at < need)
                break; // a header not yet whole
            lost_ = true;
            ++dropped_;
            ++at;
        }
        // Lost: the stream resumes where two frames of its layout follow each other. A position that
        // cannot be told yet waits, and stays lost, until more bytes come.
        for (; at < held_.size(); ++at) {
            if (uchar(held_[at]) != 0xFF) {
                ++dropped_;
                continue;
            }
            const Check check = framesFollow(mode_, held_, at, 2, layout_);
            if (check == Check::Yes) {
                lost_ = false;
                break;
            }
            if (check == Check::NeedMore) {
                held_.remove(0, at);
                return out;
            }
            ++dropped_;
        }
    }
    held_.remove(0, at);
    return out;
}

QByteArray AudioFrameCutter::cut()
{
    if (mode_ == Mode::Sniffing) {
        sniffedBytes_ += held_.size();
        scanFrom_ = 0;
        return std::exchange(held_, QByteArray());
    }
    return {};
}

QByteArray AudioFrameCutter::finish()
{
    if (mode_ == Mode::Sniffing)
        return cut();
    dropped_ += held_.size();
    held_.clear();
    return {};
}

} // namespace wavorly
