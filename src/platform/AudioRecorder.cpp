/*
 * Records microphone audio into a fragmented M4A file with two threads per take, steered by
 * coroutines on the application's thread. The capture thread opens an input and the output, then
 * decodes, resamples and queues float frames; the encoder thread regroups them through a FIFO into
 * encoder-sized chunks and writes the packets. All sides share one Take, whose mutex and condition
 * variable cover the queue and the stop and reopen flags, while pause and peak are atomics.
 * Results return as queued calls that wake the waiting coroutine. A take ends in order: stop flag,
 * capture exit, null frame, encoder flush, trailer, file close.
 */
#include "platform/AudioRecorder.h"

#include "core/Async.h"
#include "platform/FfmpegLibrary.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>

namespace wavorly {

namespace {

// FFmpeg's entry points. Every take and probe goes through openFirst(), which loads them or fails; only
// code that runs after it calls this.
const FfmpegApi &ffmpeg() { return FfmpegLibrary::loadOnce().api; }

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    ffmpeg().av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

// A probe and a take can open inputs on different threads, so the registration goes through
// call_once; a second thread arriving meanwhile waits until the first has finished it.
void registerDevices()
{
    static std::once_flag once;
    std::call_once(once, [] { ffmpeg().avdevice_register_all(); });
}

// Enough for about three seconds of input at 1024 samples a frame: more means the encoder cannot keep
// up, and the capture waits rather than letting memory grow.
constexpr size_t queueCapacity = 128;

// The input side of a take: the opened device, its decoder and the resampler to the encoder's format.
struct Input
{
    // These stay null until openInput() fills them in, so an Input abandoned halfway by a throw is
    // still released correctly: the FFmpeg free functions used by the destructor accept null.
    AVFormatContext *format = nullptr;
    AVCodecContext *decoder = nullptr;
    SwrContext *resampler = nullptr;
    int stream = -1;
    int sampleRate = 0;

    Input() = default;
    Input(const Input &) = delete;
    Input &operator=(const Input &) = delete;
    ~Input()
    {
        ffmpeg().swr_free(&resampler);
        ffmpeg().avcodec_free_context(&decoder);
        ffmpeg().avformat_close_input(&format);
    }
};

// Opens `input` for a take of `channels` at `rate`, ready to resample; throws with the reason.
std::unique_ptr<Input> openInput(const AudioInput &input, int rate, int channels)
{
    // Device formats such as "pulse" and "alsa" are found by name only after libavdevice has been
    // registered.
    registerDevices();
    auto in = std::make_unique<Input>();
    const AVInputFormat *format = ffmpeg().av_find_input_format(input.format.toUtf8().constData());
    if (!format)
        throw AudioRecorderException(QStringLiteral("The audio input %1 is not supported here").arg(input.label()));
    AVDictionary *options = nullptr;
    // A lavfi source takes its rate and channels from its own filter graph. For real devices these
    // options are a request; the resampler below is set up from what the decoder reports.
    if (input.format != u"lavfi") {
        ffmpeg().av_dict_set_int(&options, "sample_rate", rate, 0);
        ffmpeg().av_dict_set_int(&options, "channels", channels, 0);
    }
    int rc = ffmpeg().avformat_open_input(&in->format, input.device.toUtf8().constData(), format, &options);
    // avformat_open_input() leaves the options it did not use in the dictionary, so it is freed on
    // success and on failure alike, before the result is looked at.
    ffmpeg().av_dict_free(&options);
    if (rc < 0)
        throw AudioRecorderException(QStringLiteral("Cannot open the audio input %1: %2").arg(input.label(), avError(rc)));
    if ((rc = ffmpeg().avformat_find_stream_info(in->format, nullptr)) < 0)
        throw AudioRecorderException(QStringLiteral("Cannot read the audio input %1: %2").arg(input.label(), avError(rc)));
    in->stream = ffmpeg().av_find_best_stream(in->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (in->stream < 0)
        throw AudioRecorderException(QStringLiteral("The input %1 has no audio").arg(input.label()));
    const AVCodecParameters *params = in->format->streams[in->stream]->codecpar;
    const AVCodec *codec = ffmpeg().avcodec_find_decoder(params->codec_id);
    if (!codec || !(in->decoder = ffmpeg().avcodec_alloc_context3(codec))
        || ffmpeg().avcodec_parameters_to_context(in->decoder, params) < 0
        || ffmpeg().avcodec_open2(in->decoder, codec, nullptr) < 0)
        throw AudioRecorderException(QStringLiteral("Cannot decode the audio input %1").arg(input.label()));
    // Some inputs give only a channel count with no speaker order, which the resampler cannot map.
    // The usual layout for that count is put in its place: 1 becomes mono, 2 becomes stereo, and a
    // count of 0 is taken as mono.
    if (in->decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        const int n = in->decoder->ch_layout.nb_channels;
        ffmpeg().av_channel_layout_uninit(&in->decoder->ch_layout);
        ffmpeg().av_channel_layout_default(&in->decoder->ch_layout, n > 0 ? n : 1);
    }
    in->sampleRate = in->decoder->sample_rate;
    if (in->sampleRate <= 0)
        throw AudioRecorderException(QStringLiteral("The audio input %1 gives no sample rate").arg(input.label()));
    // This layout is only needed for the call, as the resampler keeps its own copy. The output is
    // planar float at the take's rate, the format the FIFO, the peak meter and the encoder all
    // work in.
    AVChannelLayout outLayout;
    ffmpeg().av_channel_layout_default(&outLayout, channels);
    rc = ffmpeg().swr_alloc_set_opts2(&in->resampler, &outLayout, AV_SAMPLE_FMT_FLTP, rate, &in->decoder->ch_layout,
                                      in->decoder->sample_fmt, in->sampleRate, 0, nullptr);
    ffmpeg().av_channel_layout_uninit(&outLayout);
    if (rc < 0 || ffmpeg().swr_init(in->resampler) < 0)
        throw AudioRecorderException(QStringLiteral("Cannot convert the audio of %1").arg(input.label()));
    return in;
}

// Tries the inputs in order and returns the first that opens, copying its description to `opened`
// when that is not null. One input's failure only adds to the list of reasons; the exception comes
// when none is left, and joins them all, or says that none is configured when the list was empty.
std::unique_ptr<Input> openFirst(const std::vector<AudioInput> &inputs, int rate, int channels, AudioInput *opened)
{
    // The first take or probe of the run loads the libraries, on the thread that opens the input.
    if (const auto &loaded = FfmpegLibrary::loadOnce(); !loaded.ok)
        throw AudioRecorderException(QStringLiteral("No microphone could be opened (%1)").arg(loaded.error));
    QStringList reasons;
    for (const AudioInput &input : inputs) {
        try {
            auto in = openInput(input, rate, channels);
            if (opened)
                *opened = input;
            return in;
        } catch (const AudioRecorderException &e) {
            reasons << e.message();
        }
    }
    throw AudioRecorderException(reasons.isEmpty() ? QStringLiteral("No audio input is configured")
                                                   : QStringLiteral("No microphone could be opened (%1)").arg(reasons.join(u"; ")));
}

} // namespace

// Shared by the UI thread and the take's two threads; the threads hold it until they end.
struct FfmpegAudioRecorder::Take
{
    RecordConfig config;
    QString path;
    AudioInput input;

    // Owned by the capture thread.
    std::unique_ptr<Input> in;
    // Owned by the encoder thread once it runs.
    AVCodecContext *encoder = nullptr;
    AVFormatContext *out = nullptr;
    AVAudioFifo *fifo = nullptr;

    // Both threads must be joined before the Take is destroyed, since destroying a joinable
    // std::thread ends the program.
    std::thread capture;
    std::thread encode;

    // Guards the queue and the three plain flags below it.
    std::mutex mutex;
    // One condition variable serves several waits: room in the queue, a frame to encode, a stop,
    // and a wish to reopen. Changes are therefore announced with notify_all, as notify_one could
    // wake a thread that waits for something else.
    std::condition_variable changed;
    std::deque<AVFrame *> queue; // nullptr ends the take
    // Set once and never cleared: it releases a capture blocked on a full queue, on a lost input
    // or on the pacing wait.
    bool stopping = false;
    // True from the loss of the input until a reopen succeeds; resume() reads it to choose between
    // simply unpausing and asking for a reopen.
    bool inputGone = false;
    bool reopenWanted = false;
    // Atomic because pause() and resume() write it without the mutex while the capture thread
    // reads it for each decoded frame.
    std::atomic<bool> paused{false};
    std::atomic<float> peak{0.0f};

    // Reported to the UI thread.
    std::function<void(QString error)> started;
    // Set by resume() before it raises reopenWanted under the mutex, so the capture thread sees
    // the callback once it sees the flag.
    std::function<void(QString error)> reopened;
    std::function<void(QString reason)> interrupted;
    // Set by endTake() before it raises the stop flag. It stays empty when the destructor or an
    // abandoned start ends the take, as nobody then waits for a result.
    std::function<void(QString error)> finished;

    ~Take()
    {
        if (!FfmpegLibrary::loadOnce().ok)
            return; // nothing of FFmpeg's was made
        for (AVFrame *frame : queue)
            ffmpeg().av_frame_free(&frame);
        ffmpeg().av_audio_fifo_free(fifo);
        ffmpeg().avcodec_free_context(&encoder);
        // avformat_free_context() does not close the file, so that comes first. After a completed
        // encodeLoop() `pb` is already null; it is still open here when openOutput() failed after
        // opening it.
        if (out) {
            if (out->pb)
                ffmpeg().avio_closep(&out->pb);
            ffmpeg().avformat_free_context(out);
        }
    }

    void openOutput();
    void captureLoop(std::vector<AudioInput> inputs);
    void encodeLoop();
    bool push(AVFrame *frame);
    void notePeak(const AVFrame *frame);
    QString writePackets();
};

// Builds the encoder, the muxer and the FIFO, and writes the file's header. A throw partway leaves
// what was made in the members, for the Take's destructor to free.
void FfmpegAudioRecorder::Take::openOutput()
{
    const AVCodec *codec = ffmpeg().avcodec_find_encoder_by_name("aac");
    if (!codec)
        throw AudioRecorderException(QStringLiteral("This FFmpeg has no AAC encoder"));
    int rc = ffmpeg().avformat_alloc_output_context2(&out, nullptr, "ipod", path.toUtf8().constData());
    if (rc < 0 || !out)
        throw AudioRecorderException(QStringLiteral("Cannot make an M4A file: %1").arg(avError(rc)));
    encoder = ffmpeg().avcodec_alloc_context3(codec);
    encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    encoder->sample_rate = config.sampleRate;
    ffmpeg().av_channel_layout_default(&encoder->ch_layout, config.numChannels);
    encoder->bit_rate = config.bitRate;
    encoder->profile = FF_PROFILE_AAC_LOW;
    // One tick is one sample, so encodeLoop() can use its running sample count as the timestamp.
    encoder->time_base = AVRational{1, config.sampleRate};
    // M4A keeps the codec's setup data in the file header rather than in each packet. The flag has
    // to be set before the encoder is opened, and the parameters copied to the stream after it,
    // because opening is what produces that data.
    if (out->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = ffmpeg().avcodec_open2(encoder, codec, nullptr)) < 0)
        throw AudioRecorderException(QStringLiteral("Cannot start the AAC encoder: %1").arg(avError(rc)));
    AVStream *stream = ffmpeg().avformat_new_stream(out, nullptr);
    stream->time_base = encoder->time_base;
    ffmpeg().avcodec_parameters_from_context(stream->codecpar, encoder);
    if ((rc = ffmpeg().avio_open(&out->pb, path.toUtf8().constData(), AVIO_FLAG_WRITE)) < 0)
        throw AudioRecorderException(QStringLiteral("Cannot write %1: %2").arg(path, avError(rc)));
    // Fragments of a second, with the index up front: a take cut off by a crash or a kill still decodes up
    // to its last fragment, where a plain M4A keeps its only index at the end.
    AVDictionary *muxOptions = nullptr;
    ffmpeg().av_dict_set(&muxOptions, "movflags", "+empty_moov+default_base_moof", 0);
    // The unit is microseconds, so 1000000 is one second.
    ffmpeg().av_dict_set_int(&muxOptions, "frag_duration", 1000000, 0);
    // Each fragment goes to the file as it is made: the output's buffer otherwise holds back some 16 s of
    // a take, which a kill then loses.
    out->flush_packets = 1;
    rc = ffmpeg().avformat_write_header(out, &muxOptions);
    ffmpeg().av_dict_free(&muxOptions);
    if (rc < 0)
        throw AudioRecorderException(QStringLiteral("Cannot write %1: %2").arg(path, avError(rc)));
    // The size is only a starting one, two encoder frames: writing to the FIFO enlarges it when
    // needed. `frame_size` is known only after the encoder has been opened.
    fifo = ffmpeg().av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, config.numChannels, encoder->frame_size * 2);
}

// Raises `peak` to the loudest absolute sample of the frame. The samples are read as planar float,
// one plane per channel, so only resampled frames may be passed in.
void FfmpegAudioRecorder::Take::notePeak(const AVFrame *frame)
{
    float loudest = 0.0f;
    for (int c = 0; c < frame->ch_layout.nb_channels; ++c) {
        const auto *samples = reinterpret_cast<const float *>(frame->extended_data[c]);
        for (int i = 0; i < frame->nb_samples; ++i)
            loudest = std::max(loudest, std::fabs(samples[i]));
    }
    // readAmplitude() may reset the peak to zero in the middle of this. With a peak of 0.3 and a
    // loudest sample of 0.5, such a reset makes the exchange fail, `seen` is reloaded as 0, and
    // the next round stores 0.5. A louder value already there is never lowered.
    float seen = peak.load();
    while (loudest > seen && !peak.compare_exchange_weak(seen, loudest)) {
    }
}

// Takes ownership of the frame: it is either queued for the encoder thread or freed here. Blocks
// while the queue is full; once a stop is asked for, it drops the new frame and returns false,
// while frames already queued are still encoded.
bool FfmpegAudioRecorder::Take::push(AVFrame *frame)
{
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return stopping || queue.size() < queueCapacity; });
    if (stopping) {
        ffmpeg().av_frame_free(&frame);
        return false;
    }
    queue.push_back(frame);
    changed.notify_all();
    return true;
}

// Body of the capture thread. It reports the result of opening exactly once through `started`,
// then loops until a stop. A lost input does not end the loop: it waits there for a reopen or a
// stop.
void FfmpegAudioRecorder::Take::captureLoop(std::vector<AudioInput> inputs)
{
    try {
        in = openFirst(inputs, config.sampleRate, config.numChannels, &input);
        openOutput();
    } catch (const AudioRecorderException &e) {
        started(e.message());
        return;
    }
    // Started only once the output exists, and before `started` reports success, so `encode` is
    // set by the time another thread may join it. The thread holds a bare pointer to the Take, so
    // the owner has to join it before letting go of the last reference.
    encode = std::thread([this] { encodeLoop(); });
    started(QString());

    AVPacket *packet = ffmpeg().av_packet_alloc();
    AVFrame *decoded = ffmpeg().av_frame_alloc();
    // Inputs made in software (lavfi) run as fast as they can; the take keeps to real time.
    auto since = std::chrono::steady_clock::now();
    qint64 samplesRead = 0;
    for (;;) {
        {
            std::unique_lock lock(mutex);
            if (inputGone) {
                changed.wait(lock, [this] { return stopping || reopenWanted; });
                if (stopping)
                    break;
                // Cleared before the attempt, so each request from resume() leads to one try.
                // After a failure `inputGone` is still true and the loop waits here again.
                reopenWanted = false;
                // Opening a device can take long, and stop() and resume() need the mutex on the
                // application's thread, so it is not held meanwhile.
                lock.unlock();
                QString error;
                try {
                    // Only the input that opened the take is tried again, not the whole list, so a
                    // take does not move to another device.
                    in.reset();
                    in = openFirst({input}, config.sampleRate, config.numChannels, nullptr);
                    // Pacing starts afresh with the new input. With the old start time, the time
                    // spent without an input would count as a backlog, and a software source would
                    // run unpaced until it had caught up.
                    since = std::chrono::steady_clock::now();
                    samplesRead = 0;
                    lock.lock();
                    inputGone = false;
                    paused = false;
                    lock.unlock();
                } catch (const AudioRecorderException &e) {
                    error = e.message();
                }
                if (reopened)
                    reopened(error);
                continue;
            }
            if (stopping)
                break;
        }
        // The read may block, so it runs without the mutex. A stop is noticed once it returns.
        const int rc = ffmpeg().av_read_frame(in->format, packet);
        // No data yet is not a loss: after a short sleep the loop goes round again and checks for
        // a stop.
        if (rc == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (rc < 0) {
            const QString reason = rc == AVERROR_EOF ? QStringLiteral("The audio input ended")
                                                     : QStringLiteral("The audio input went away: ") + avError(rc);
            // The lost input is closed at once. `inputGone` must then be set before the next
            // round, as the read above would otherwise use a null input.
            in.reset();
            {
                std::lock_guard lock(mutex);
                inputGone = true;
                if (config.interruptionMode == RecordConfig::InterruptionMode::pause)
                    paused = true;
            }
            interrupted(reason);
            continue;
        }
        // Packets of other streams, and those the decoder refuses, are skipped without ending the
        // take.
        if (packet->stream_index != in->stream || ffmpeg().avcodec_send_packet(in->decoder, packet) < 0) {
            ffmpeg().av_packet_unref(packet);
            continue;
        }
        ffmpeg().av_packet_unref(packet);
        while (ffmpeg().avcodec_receive_frame(in->decoder, decoded) == 0) {
            // Counted while paused too: the input is still read and decoded then, and only the
            // result is thrown away, so pacing goes on and a device's buffer does not fill up.
            samplesRead += decoded->nb_samples;
            // An upper bound that includes samples the resampler still holds; swr_convert() gives
            // the true count below. From 48000 to 44100 Hz, 1024 samples come to about 941.
            const int outSamples = ffmpeg().swr_get_out_samples(in->resampler, decoded->nb_samples);
            if (!paused && outSamples > 0) {
                AVFrame *frame = ffmpeg().av_frame_alloc();
                frame->format = AV_SAMPLE_FMT_FLTP;
                frame->sample_rate = config.sampleRate;
                ffmpeg().av_channel_layout_default(&frame->ch_layout, config.numChannels);
                frame->nb_samples = outSamples;
                if (ffmpeg().av_frame_get_buffer(frame, 0) == 0) {
                    const int n = ffmpeg().swr_convert(in->resampler, frame->extended_data, outSamples,
                                              const_cast<const uint8_t **>(decoded->extended_data), decoded->nb_samples);
                    frame->nb_samples = std::max(n, 0);
                }
                if (frame->nb_samples > 0) {
                    notePeak(frame);
                    push(frame);
                } else {
                    ffmpeg().av_frame_free(&frame);
                }
            }
            ffmpeg().av_frame_unref(decoded);
            // The moment by which this much audio would have played. At 44100 Hz, the first 1024
            // samples are due 23219 microseconds after `since`. A live device delivers at about
            // this pace and hardly waits; a software source is held back, and a stop cuts the wait
            // short.
            const auto due = since + std::chrono::microseconds(samplesRead * 1'000'000 / in->sampleRate);
            std::unique_lock lock(mutex);
            changed.wait_until(lock, due, [this] { return stopping; });
        }
    }
    ffmpeg().av_frame_free(&decoded);
    ffmpeg().av_packet_free(&packet);
    in.reset();
    {
        std::lock_guard lock(mutex);
        // Added without regard to the queue's limit, so it cannot block. As this thread is the
        // only producer, it is the last entry, and the encoder handles every earlier frame before
        // it.
        queue.push_back(nullptr);
        changed.notify_all();
    }
}

// Writes out the packets the encoder has ready, until it wants more input or, after a flush, has
// none left. Returns the first write error, or an empty string; later packets are still taken from
// the encoder after an error.
QString FfmpegAudioRecorder::Take::writePackets()
{
    AVPacket *packet = ffmpeg().av_packet_alloc();
    QString error;
    int rc = 0;
    while ((rc = ffmpeg().avcodec_receive_packet(encoder, packet)) == 0) {
        packet->stream_index = 0;
        // Writing the header may have replaced the time base the stream was given, so timestamps
        // are converted to the one it has now.
        ffmpeg().av_packet_rescale_ts(packet, encoder->time_base, out->streams[0]->time_base);
        // This call takes over the packet's data and leaves the packet blank, so it can be used
        // again without an unref.
        const int written = ffmpeg().av_interleaved_write_frame(out, packet);
        if (written < 0 && error.isEmpty())
            error = QStringLiteral("Cannot write %1: %2").arg(path, avError(written));
    }
    ffmpeg().av_packet_free(&packet);
    return error;
}

// Body of the encoder thread. The resampler's frames vary in size while the encoder wants fixed
// ones, so they pass through the FIFO. `error` keeps the first failure and is handed to `finished`
// at the end.
void FfmpegAudioRecorder::Take::encodeLoop()
{
    QString error;
    qint64 encoded = 0;
    AVFrame *chunk = ffmpeg().av_frame_alloc();
    // Takes whole encoder frames out of the FIFO (or what is left at the end) and encodes them.
    const auto encodeFrom = [&](bool last) {
        const int size = encoder->frame_size;
        while (error.isEmpty()
               && (ffmpeg().av_audio_fifo_size(fifo) >= size || (last && ffmpeg().av_audio_fifo_size(fifo) > 0))) {
            // The encoder may still hold a reference to the previous buffer, so each chunk gets a
            // new one. Unref also resets the format, rate and layout, which is why they are set
            // again each time.
            ffmpeg().av_frame_unref(chunk);
            chunk->nb_samples = std::min(size, ffmpeg().av_audio_fifo_size(fifo));
            chunk->format = AV_SAMPLE_FMT_FLTP;
            chunk->sample_rate = config.sampleRate;
            ffmpeg().av_channel_layout_default(&chunk->ch_layout, config.numChannels);
            if (ffmpeg().av_frame_get_buffer(chunk, 0) < 0) {
                error = QStringLiteral("Out of memory while encoding");
                return;
            }
            ffmpeg().av_audio_fifo_read(fifo, reinterpret_cast<void **>(chunk->extended_data),
                                        chunk->nb_samples);
            // Timestamps count encoded samples, not time passed: with frames of 1024 they run 0,
            // 1024, 2048. Audio dropped during a pause is not counted, so the file has no gap
            // there.
            chunk->pts = encoded;
            encoded += chunk->nb_samples;
            if (ffmpeg().avcodec_send_frame(encoder, chunk) < 0)
                error = QStringLiteral("The AAC encoder failed");
            else
                error = writePackets();
        }
    };
    for (;;) {
        AVFrame *frame = nullptr;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return !queue.empty(); });
            frame = queue.front();
            queue.pop_front();
            changed.notify_all();
        }
        if (!frame)
            break;
        // After a failure the queue is still drained, so the capture never waits on a dead encoder.
        if (error.isEmpty()) {
            // The FIFO grows by itself, so a short count means that memory ran out.
            if (ffmpeg().av_audio_fifo_write(fifo, reinterpret_cast<void **>(frame->extended_data),
                                             frame->nb_samples) < frame->nb_samples)
                error = QStringLiteral("Out of memory while encoding");
            encodeFrom(false);
        }
        ffmpeg().av_frame_free(&frame);
    }
    if (error.isEmpty()) {
        // The rest, shorter than a frame, goes in first. The null frame then tells the encoder
        // that no more follows, and it releases the packets it was holding back.
        encodeFrom(true);
        if (error.isEmpty() && ffmpeg().avcodec_send_frame(encoder, nullptr) == 0)
            error = writePackets();
    }
    ffmpeg().av_frame_free(&chunk);
    if (error.isEmpty()) {
        // Also fails when an earlier write to the file did (a full disk).
        const int rc = ffmpeg().av_write_trailer(out);
        if (rc < 0)
            error = QStringLiteral("Cannot finish %1: %2").arg(path, avError(rc));
    }
    // Closed after a failure as well. Closing writes out what is still buffered, so its result can
    // be the first sign of a write error.
    const int closed = ffmpeg().avio_closep(&out->pb);
    if (error.isEmpty() && closed < 0)
        error = QStringLiteral("Cannot finish %1: %2").arg(path, avError(closed));
    if (finished)
        finished(error);
}

FfmpegAudioRecorder::FfmpegAudioRecorder(std::vector<AudioInput> inputs, QObject *parent)
    : AudioRecorder(parent), inputs_(std::move(inputs)), meter_(new QTimer(this))
{
    connect(meter_, &QTimer::timeout, this, &FfmpegAudioRecorder::readAmplitude);
}

// Blocks until the file is finished. The capture is joined first because it is what sends the null
// frame that lets the encoder thread end.
FfmpegAudioRecorder::~FfmpegAudioRecorder()
{
    if (auto take = std::exchange(take_, nullptr)) {
        {
            std::lock_guard lock(take->mutex);
            take->stopping = true;
            take->changed.notify_all();
        }
        if (take->capture.joinable())
            take->capture.join();
        if (take->encode.joinable())
            take->encode.join();
    }
}

std::vector<AudioInput> FfmpegAudioRecorder::defaultInputs()
{
    return {{QStringLiteral("pulse"), QStringLiteral("default")}, {QStringLiteral("alsa"), QStringLiteral("default")}};
}

// Opens an input on a detached thread and closes it again at once; the shared Probe keeps the
// result alive for both sides. A running take answers true without a probe, as its input was
// opened already.
QCoro::Task<bool> FfmpegAudioRecorder::hasPermission()
{
    if (take_)
        co_return true;
    struct Probe
    {
        Wakeup done;
        bool ok = false;
        QString problem;
    };
    auto probe = std::make_shared<Probe>();
    std::thread([probe, inputs = inputs_] {
        bool ok = false;
        QString problem;
        try {
            ok = openFirst(inputs, 44100, 1, nullptr) != nullptr;
        } catch (const AudioRecorderException &e) {
            qInfo().noquote() << "[mic] no input:" << e.message();
            problem = e.message();
        }
        // Through the event loop of the recorder's thread: the wake-up resumes there.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [probe, ok, problem] {
            probe->ok = ok;
            probe->problem = problem;
            probe->done.fire();
        }, Qt::QueuedConnection);
    }).detach();
    // The recorder may be destroyed during the wait, so the members are touched only if it still
    // exists; the answer itself comes from the Probe.
    const QPointer<FfmpegAudioRecorder> self(this);
    co_await probe->done;
    if (self)
        setInputProblem(probe->ok ? QString() : probe->problem);
    co_return probe->ok;
}

// `take_` is set only after the input and output have opened, so until then pause() and stop() act
// as if there were no take. On failure the capture thread has ended without starting an encoder
// thread, so only it is joined, and the file is removed.
QCoro::Task<void> FfmpegAudioRecorder::start(RecordConfig config, QString path)
{
    if (take_)
        throw AudioRecorderException(QStringLiteral("A take is already running"));
    if (config.numChannels < 1 || config.numChannels > 2 || config.sampleRate < 8000 || config.bitRate < 8000)
        throw AudioRecorderException(QStringLiteral("Unsupported recording settings"));
    auto take = std::make_shared<Take>();
    take->config = config;
    take->path = path;
    struct Started
    {
        Wakeup done;
        QString error;
    };
    auto result = std::make_shared<Started>();
    const QPointer<FfmpegAudioRecorder> self(this);
    // Used only to compare addresses. A shared pointer here would make the Take own itself through
    // its callback and never be freed.
    Take *raw = take.get();
    take->started = [result](QString error) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [result, error] {
            result->error = error;
            result->done.fire();
        }, Qt::QueuedConnection);
    };
    // Checked on the recorder's thread: the recorder may be gone, or on its next take, by then.
    take->interrupted = [self, raw](QString reason) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, raw, reason] {
            if (self && self->take_.get() == raw) {
                qInfo().noquote() << "[mic] interrupted:" << reason;
                Q_EMIT self->interrupted(reason);
            }
        }, Qt::QueuedConnection);
    };
    take->capture = std::thread([take, inputs = inputs_] { take->captureLoop(inputs); });
    co_await result->done;
    if (!result->error.isEmpty()) {
        take->capture.join();
        QFile::remove(path);
        throw AudioRecorderException(result->error);
    }
    if (!self) { // gone while the input opened: nobody will stop this take
        {
            std::lock_guard lock(take->mutex);
            take->stopping = true;
            take->changed.notify_all();
        }
        take->capture.join();
        take->encode.join();
        co_return;
    }
    take_ = take;
    // An interval of 0 stands for readings turned off.
    if (meter_->interval() > 0)
        meter_->start();
}

QCoro::Task<void> FfmpegAudioRecorder::pause()
{
    if (take_)
        take_->paused = true;
    co_return;
}

// With the input still there this only clears the pause. After a loss it asks the capture thread
// to reopen and waits for the answer; a failure is thrown, the take stays alive, and resume() can
// be called again.
QCoro::Task<void> FfmpegAudioRecorder::resume()
{
    const std::shared_ptr<Take> take = take_;
    if (!take)
        co_return;
    bool gone = false;
    {
        std::lock_guard lock(take->mutex);
        gone = take->inputGone;
    }
    if (!gone) {
        take->paused = false;
        co_return;
    }
    struct Reopened
    {
        Wakeup done;
        QString error;
    };
    auto result = std::make_shared<Reopened>();
    take->reopened = [result](QString error) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [result, error] {
            result->error = error;
            result->done.fire();
        }, Qt::QueuedConnection);
    };
    {
        std::lock_guard lock(take->mutex);
        take->reopenWanted = true;
        take->changed.notify_all();
    }
    co_await result->done;
    if (!result->error.isEmpty())
        throw AudioRecorderException(result->error);
}

// Asks the take to stop and waits for the encoder thread's result without blocking the event loop.
// The caller has already taken the Take out of `take_`.
QCoro::Task<void> FfmpegAudioRecorder::endTake(std::shared_ptr<Take> take)
{
    struct Finished
    {
        Wakeup done;
        QString error;
    };
    auto result = std::make_shared<Finished>();
    take->finished = [result](QString error) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [result, error] {
            result->error = error;
            result->done.fire();
        }, Qt::QueuedConnection);
    };
    {
        std::lock_guard lock(take->mutex);
        take->stopping = true;
        take->changed.notify_all();
    }
    // The encoder ends after the capture has left its loop, so both joins are immediate.
    co_await result->done;
    if (take->capture.joinable())
        take->capture.join();
    if (take->encode.joinable())
        take->encode.join();
    if (!result->error.isEmpty())
        throw AudioRecorderException(result->error);
}

QCoro::Task<QString> FfmpegAudioRecorder::stop()
{
    // Emptied before the wait, so a second stop() meanwhile finds no take, and a late interruption
    // of this one is no longer signalled.
    auto take = std::exchange(take_, nullptr);
    if (!take)
        throw AudioRecorderException(QStringLiteral("No take is running"));
    meter_->stop();
    co_await endTake(take);
    co_return QString(take->path);
}

QCoro::Task<void> FfmpegAudioRecorder::cancel()
{
    auto take = std::exchange(take_, nullptr);
    if (!take)
        co_return;
    meter_->stop();
    try {
        co_await endTake(take);
    } catch (const AudioRecorderException &) {
        // The file goes either way.
    }
    // Removed only after both threads have ended and the file is closed.
    QFile::remove(take->path);
}

void FfmpegAudioRecorder::setAmplitudeInterval(std::chrono::milliseconds interval)
{
    if (interval.count() <= 0) {
        meter_->stop();
        meter_->setInterval(0);
        return;
    }
    meter_->setInterval(int(interval.count()));
    if (take_) {
        // Drops the peak gathered while nobody was reading, so the first reading covers only the
        // time from here on.
        take_->peak = 0.0f;
        meter_->start();
    }
}

void FfmpegAudioRecorder::readAmplitude()
{
    if (!take_)
        return;
    // Reading and resetting in one step means that no peak stored in between is lost.
    const float loudest = take_->peak.exchange(0.0f);
    // Full scale is 1.0, which gives 0 dBFS; 0.5 gives about -6.02.
    const double dbfs = loudest > 0.0f ? 20.0 * std::log10(double(loudest)) : -std::numeric_limits<double>::infinity();
    Q_EMIT amplitudeChanged(dbfs);
}

} // namespace wavorly
