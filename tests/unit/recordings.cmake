# The capture holder and the station player's record button, over a scripted capture session.
wavorly_test(tst_recording_notifier SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recording_notifier.cpp
    LIBS wavorly_providers LABELS unit)
# The microphone take holder over a scripted recorder and a manual clock; titles in a fixed time zone.
wavorly_test(tst_mic_recording_notifier SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mic_recording_notifier.cpp
    LIBS wavorly_providers LABELS unit ENV "TZ=Europe/Berlin")
