# The rules of the playback controls: clock texts, the timeline's mapping, grabs, waveform and ruler,
# the live-window bar, the player bar's precedence and the interpolated playhead.
wavorly_test(tst_playback_controls_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playback_controls_rules.cpp
    LIBS wavorly_providers LABELS unit)
