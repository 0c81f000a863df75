wavorly_test(tst_transcript_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transcript_parser.cpp
    LIBS wavorly_services LABELS unit)
