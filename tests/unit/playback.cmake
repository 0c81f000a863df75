# The playback snapshot and the notices of a failed start.
wavorly_test(tst_player_state SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_state.cpp LIBS wavorly_providers LABELS unit)
# The handoff offer: which records are offered and how the banner reads them.
wavorly_test(tst_handoff SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_handoff.cpp LIBS wavorly_providers LABELS unit)
