# The command inbox: its client on the wire, and the service with its prompt rules, runner and timing
# against the stand-in's long poll on a manual clock.
wavorly_test(tst_command_inbox_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_command_inbox_api.cpp
    LIBS wavorly_providers LABELS unit)
wavorly_test(tst_command_inbox_service SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_command_inbox_service.cpp
    LIBS wavorly_providers LABELS unit)
