# Remote control end to end: commands queued through the stand-in's inbox carried out on the real
# playback holder (libmpv, null output) playing a real Icecast station, and the container's wiring.
wavorly_test(tst_command_inbox SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_command_inbox.cpp
    LIBS wavorly_app LABELS integration TIMEOUT 240)
