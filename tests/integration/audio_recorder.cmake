# The FFmpeg microphone recorder fed FFmpeg's lavfi sources; ffprobe reads the files it writes.
wavorly_test(tst_audio_recorder SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_audio_recorder.cpp
    LIBS wavorly_platform LABELS integration TIMEOUT 120)
# A take from FFmpeg's sine source through the app's upload queue into the stand-in's library.
wavorly_test(tst_mic_upload SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mic_upload.cpp
    LIBS wavorly_app wavorly_standin LABELS integration TIMEOUT 180)
