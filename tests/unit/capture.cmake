# The pure pieces of stream capture: the Ogg page splitter, the ICY byte loop and the file names.
wavorly_test(tst_capture_pieces SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_capture_pieces.cpp
    LIBS wavorly_services LABELS unit)
