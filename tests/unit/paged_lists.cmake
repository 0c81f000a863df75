wavorly_test(tst_paged_list_controller SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_paged_list_controller.cpp
    LIBS wavorly_providers LABELS unit)
