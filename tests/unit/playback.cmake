# The playback snapshot and the notices of a failed start.
wavorly_test(tst_player_state SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_state.cpp LIBS wavorly_providers LABELS unit)
# The handoff offer: which records are offered and how the banner reads them.
wavorly_test(tst_handoff SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_handoff.cpp LIBS wavorly_providers LABELS unit)
# The holder's pieces that run on its clock alone: the recovery back-off, the stall watch, the sleep timer.
wavorly_test(tst_playback_collaborators SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playback_collaborators.cpp
    LIBS wavorly_providers LABELS unit)
