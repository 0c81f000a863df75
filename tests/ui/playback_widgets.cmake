# The handoff banner, the speed menu and the sleep-timer widgets over a real playback holder.
wavorly_test(tst_playback_widgets SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playback_widgets.cpp LIBS wavorly_app LABELS ui)
