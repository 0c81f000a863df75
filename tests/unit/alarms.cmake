# Alarms: the record, this device's list with its storage, ids and ringing, the inert platform pieces,
# and the synchronisation's merge rules against the stand-in's alarm set.
wavorly_test(tst_alarms SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_alarms.cpp
    LIBS wavorly_providers LABELS unit)
