# The one rule of account changes through the container, subsystem by subsystem.
wavorly_test(tst_account_changes SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_account_changes.cpp
    LIBS wavorly_app LABELS unit)
