# The folder picker's rows over a folder tree and its "New folder" through a creator.
wavorly_test(tst_folder_picker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_folder_picker.cpp LIBS wavorly_providers LABELS unit)
