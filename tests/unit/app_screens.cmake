# The update gate and the app-wide messenger, about and feedback, and the settings screen's rules.
wavorly_test(tst_update_gate SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_update_gate.cpp LIBS wavorly_app LABELS unit)
wavorly_test(tst_about_feedback SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_about_feedback.cpp LIBS wavorly_app LABELS unit)
wavorly_test(tst_settings_model SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_settings_model.cpp LIBS wavorly_app LABELS unit)
