wavorly_test(tst_quillon SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_quillon.cpp LIBS wavorly_app LABELS unit)
# The sign-in's loopback server against misbehaving local clients (it lowers its own descriptor limit).
wavorly_test(tst_loopback_server SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_loopback_server.cpp LIBS wavorly_app LABELS unit)
