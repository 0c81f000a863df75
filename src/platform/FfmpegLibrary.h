#pragma once
// The FFmpeg libraries, loaded at run time on first use: linked at build time they bring some two hundred
// shared libraries that the dynamic loader maps before main, for a recorder most runs never start. Only
// their headers are used at build time; every call goes through the entry points resolved here.

#include <QString>
#include <QStringList>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

// Every FFmpeg function the app calls, with the library that exports it.
#define WAVORLY_FFMPEG_FUNCTIONS(F)                                                                        \
    F(avutil, av_strerror)                                                                                 \
    F(avutil, av_dict_set)                                                                                 \
    F(avutil, av_dict_set_int)                                                                             \
    F(avutil, av_dict_free)                                                                                \
    F(avutil, av_malloc)                                                                                   \
    F(avutil, av_free)                                                                                     \
    F(avutil, av_channel_layout_default)                                                                   \
    F(avutil, av_channel_layout_uninit)                                                                    \
    F(avutil, av_frame_alloc)                                                                              \
    F(avutil, av_frame_free)                                                                               \
    F(avutil, av_frame_unref)                                                                              \
    F(avutil, av_frame_get_buffer)                                                                         \
    F(avutil, av_audio_fifo_alloc)                                                                         \
    F(avutil, av_audio_fifo_free)                                                                          \
    F(avutil, av_audio_fifo_size)                                                                          \
    F(avutil, av_audio_fifo_read)                                                                          \
    F(avutil, av_audio_fifo_write)                                                                         \
    F(swresample, swr_alloc_set_opts2)                                                                     \
    F(swresample, swr_init)                                                                                \
    F(swresample, swr_free)                                                                                \
    F(swresample, swr_get_out_samples)                                                                     \
    F(swresample, swr_convert)                                                                             \
    F(avcodec, avcodec_find_decoder)                                                                       \
    F(avcodec, avcodec_find_encoder_by_name)                                                               \
    F(avcodec, avcodec_alloc_context3)                                                                     \
    F(avcodec, avcodec_free_context)                                                                       \
    F(avcodec, avcodec_parameters_to_context)                                                              \
    F(avcodec, avcodec_parameters_from_context)                                                            \
    F(avcodec, avcodec_open2)                                                                              \
    F(avcodec, avcodec_send_packet)                                                                        \
    F(avcodec, avcodec_receive_frame)                                                                      \
    F(avcodec, avcodec_send_frame)                                                                         \
    F(avcodec, avcodec_receive_packet)                                                                     \
    F(avcodec, av_packet_alloc)                                                                            \
    F(avcodec, av_packet_free)                                                                             \
    F(avcodec, av_packet_unref)                                                                            \
    F(avcodec, av_packet_rescale_ts)                                                                       \
    F(avformat, av_find_input_format)                                                                      \
    F(avformat, avformat_alloc_context)                                                                    \
    F(avformat, avio_alloc_context)                                                                        \
    F(avformat, avio_context_free)                                                                         \
    F(avformat, avformat_open_input)                                                                       \
    F(avformat, avformat_find_stream_info)                                                                 \
    F(avformat, avformat_close_input)                                                                      \
    F(avformat, av_find_best_stream)                                                                       \
    F(avformat, av_read_frame)                                                                             \
    F(avformat, avformat_alloc_output_context2)                                                            \
    F(avformat, avformat_free_context)                                                                     \
    F(avformat, avformat_new_stream)                                                                       \
    F(avformat, avformat_write_header)                                                                     \
    F(avformat, av_interleaved_write_frame)                                                                \
    F(avformat, av_write_trailer)                                                                          \
    F(avformat, avio_open)                                                                                 \
    F(avformat, avio_closep)                                                                               \
    F(avdevice, avdevice_register_all)

namespace wavorly {

// The resolved entry points, named as FFmpeg names them.
struct FfmpegApi
{
#define WAVORLY_FFMPEG_SLOT(library, name) decltype(&::name) name = nullptr;
    WAVORLY_FFMPEG_FUNCTIONS(WAVORLY_FFMPEG_SLOT)
#undef WAVORLY_FFMPEG_SLOT
};

class FfmpegLibrary
{
public:
    // The libraries in the order they load; a library's dependencies come before it.
    enum Library { avutil, swresample, avcodec, avformat, avdevice, libraryCount };

    // One file name per Library: the major versions of the headers built with, whose structures the
    // caller reads directly.
    static QStringList platformNames();

    struct LoadResult
    {
        bool ok = false;
        QString error; // names the library that did not load, or the function it lacks
        FfmpegApi api; // every entry point when ok
    };
    // Loads `names` (one per Library) and resolves every entry point.
    static LoadResult load(const QStringList &names = platformNames());
    // Loads once per process, from any thread; later calls return the first result.
    static const LoadResult &loadOnce();
};

} // namespace wavorly
