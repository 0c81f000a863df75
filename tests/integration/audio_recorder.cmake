# The FFmpeg microphone recorder fed FFmpeg's lavfi sources; ffprobe reads the files it writes.
wavorly_test(tst_audio_recorder SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_audio_recorder.cpp
    LIBS wavorly_platform LABELS integration TIMEOUT 120)
