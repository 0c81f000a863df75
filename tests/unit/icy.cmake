wavorly_test(tst_icy_titles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icy_titles.cpp LIBS wavorly_audio LABELS unit)
