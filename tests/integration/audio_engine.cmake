# The audio engine against the real libmpv (null audio output) and a real Icecast on 127.0.0.1.
wavorly_test(tst_audio_engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_audio_engine.cpp
    LIBS wavorly_audio LABELS integration TIMEOUT 90)
