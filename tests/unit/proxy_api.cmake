wavorly_test(tst_proxy_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_proxy_api.cpp LIBS wavorly_services LABELS unit)
