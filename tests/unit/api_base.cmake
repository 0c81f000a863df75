wavorly_test(tst_api_base SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_api_base.cpp LIBS wavorly_core LABELS unit)
