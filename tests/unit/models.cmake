wavorly_test(tst_media_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_media_models.cpp LIBS wavorly_models LABELS unit)
wavorly_test(tst_folder_tree SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_folder_tree.cpp LIBS wavorly_models LABELS unit)
