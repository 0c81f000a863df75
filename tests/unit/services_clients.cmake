# The catalogue's play counter and the podcast client's now-playing record, on the wire against the stand-in.
wavorly_test(tst_services_clients SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_services_clients.cpp
    LIBS wavorly_services wavorly_quillon LABELS unit)
