wavorly_test(tst_transcript_parser SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transcript_parser.cpp
    LIBS wavorly_services LABELS unit)
# The reader against transcripts nobody here wrote: data/transcripts/, with its sources and licences.
wavorly_test(tst_transcript_corpus SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transcript_corpus.cpp
    LIBS wavorly_services LABELS unit)
