# The stand-in's live-radio relay against a real Icecast and ffmpeg on 127.0.0.1.
wavorly_test(tst_standin_relay SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_standin_relay.cpp LABELS integration TIMEOUT 120)
