# The configuration document, its navigation and theme members, and the holder with its client.
wavorly_test(tst_remote_config_document SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_config_document.cpp
    LIBS wavorly_models LABELS unit)
wavorly_test(tst_remote_config_notifier SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_config_notifier.cpp
    LIBS wavorly_app LABELS unit)
