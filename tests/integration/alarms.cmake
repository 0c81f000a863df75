# Two devices, each a whole container with its own preferences and device identity, sharing one account
# on the stand-in's alarm set: a cancel on one reaches the other, and a push of a cancelled alarm drops it.
wavorly_test(tst_alarm_devices SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_alarm_devices.cpp
    LIBS wavorly_app LABELS integration TIMEOUT 180)
