# Scheduled recordings without a server (weekday sets and labels, the record, the screens' texts, the
# editor's proposals, the time-zone name) and over the stand-in (the calls on the wire, the holder).
# Both in Berlin's zone, so that the days on which the clocks change are real ones.
wavorly_test(tst_schedule_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_schedule_rules.cpp
    LIBS wavorly_providers LABELS unit ENV "TZ=Europe/Berlin")
wavorly_test(tst_schedules_standin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_schedules_standin.cpp
    LIBS wavorly_providers LABELS unit ENV "TZ=Europe/Berlin")
