# Stream capture against a hostile loopback station of crafted bytes, and against a real Icecast.
wavorly_test(tst_stream_capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stream_capture.cpp
    LIBS wavorly_services LABELS integration TIMEOUT 90)
