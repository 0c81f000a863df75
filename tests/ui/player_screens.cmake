# The player bar, the station player with its live window, the speaker picker and the volume row, over
# a real playback holder playing a real Icecast station.
wavorly_test(tst_player_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_screens.cpp LIBS wavorly_app LABELS ui)
