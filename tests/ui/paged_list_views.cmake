wavorly_test(tst_paged_list_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_paged_list_views.cpp
    LIBS wavorly_app LABELS ui)
