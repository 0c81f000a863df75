wavorly_test(tst_icy_titles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icy_titles.cpp LIBS wavorly_audio LABELS unit)
wavorly_test(tst_icy_response_head SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icy_response_head.cpp
    LIBS wavorly_services LABELS unit)
