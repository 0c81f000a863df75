# Stream capture against a hostile loopback station of crafted bytes, and against a real Icecast.
wavorly_test(tst_stream_capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stream_capture.cpp
    LIBS wavorly_services LABELS integration TIMEOUT 90)
# Three CTest entries over one executable, so each stays well under a minute: the MP3 and AAC ones here...
wavorly_test(tst_stream_capture_icecast SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_stream_capture_icecast.cpp
    LIBS wavorly_services LABELS integration TIMEOUT 120
    ARGS icyTracksFollowTitles mp3SourceGoneEndsTheCapture)
# ...the Ogg mounts with ICY titles woven in...
add_test(NAME tst_stream_capture_icecast_ogg COMMAND tst_stream_capture_icecast oggSplitsIntoDecodableFiles)
set_tests_properties(tst_stream_capture_icecast_ogg PROPERTIES TIMEOUT 120 LABELS integration)
# ...and chained Ogg streams from a real source client.
add_test(NAME tst_stream_capture_icecast_chain COMMAND tst_stream_capture_icecast oggChainSplitsByLink)
set_tests_properties(tst_stream_capture_icecast_chain PROPERTIES TIMEOUT 120 LABELS integration)
# The capture through the container: tracks uploaded to the stand-in's library, nothing left behind.
wavorly_test(tst_capture_to_library SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_capture_to_library.cpp
    LIBS wavorly_app wavorly_standin LABELS integration TIMEOUT 120)
