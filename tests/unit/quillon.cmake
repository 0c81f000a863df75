wavorly_test(tst_quillon SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_quillon.cpp LIBS wavorly_app LABELS unit)
