# Live stations through the playback holder: real libmpv (null output), a real Icecast, the stand-in's
# relay, long timers on a manual clock.
wavorly_test(tst_live_playback SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_live_playback.cpp
    LIBS wavorly_providers LABELS integration TIMEOUT 240)
# The longest test (some 100 s alone, over 200 s on a loaded machine): it plays through the relay in real time.
wavorly_test(tst_relay_playback SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_relay_playback.cpp
    LIBS wavorly_app LABELS integration TIMEOUT 420)
wavorly_test(tst_playback_controls SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_playback_controls.cpp
    LIBS wavorly_providers LABELS integration TIMEOUT 240)
wavorly_test(tst_on_demand_playback SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_on_demand_playback.cpp
    LIBS wavorly_providers LABELS integration TIMEOUT 240)
wavorly_test(tst_sonos_playback SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sonos_playback.cpp
    LIBS wavorly_providers LABELS "integration;sonos" TIMEOUT 300)
