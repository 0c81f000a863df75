# The background transfer manager and the offline copies of recordings against the stand-in.
wavorly_test(tst_transfers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transfers.cpp
    LIBS wavorly_providers wavorly_app LABELS integration TIMEOUT 120)
