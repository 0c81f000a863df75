# The Icecast fixture's proof: a real icecast2 fed by ffmpeg on 127.0.0.1.
wavorly_test(tst_icecast SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icecast.cpp LABELS integration)
