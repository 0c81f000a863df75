# The transcript screen's rules without its view: the highlight under the timing offset, following,
# seeking and aligning, the advertisement banner, the texts, and the shared, released transcript entries.
wavorly_test(tst_transcript_screen_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transcript_screen_model.cpp
    LIBS wavorly_providers LABELS unit)
