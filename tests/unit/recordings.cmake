# The capture holder and the station player's record button, over a scripted capture session.
wavorly_test(tst_recording_notifier SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recording_notifier.cpp
    LIBS wavorly_providers LABELS unit)
# The offline copies' registry as stored, and the names a copy's task and file get.
wavorly_test(tst_recording_downloads SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recording_downloads.cpp
    LIBS wavorly_providers LABELS unit)
