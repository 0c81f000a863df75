# The folder tree through its holders against the stand-in's library.
wavorly_test(tst_folders_standin SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_folders_standin.cpp
    LIBS wavorly_providers wavorly_standin LABELS integration)
