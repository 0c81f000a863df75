# The capture holder and the station player's record button, over a scripted capture session.
wavorly_test(tst_recording_notifier SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recording_notifier.cpp
    LIBS wavorly_providers LABELS unit)
