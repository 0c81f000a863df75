# Theme tokens, the theme builder, its shapes and the window theme's transition.
wavorly_test(tst_theme SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_theme.cpp LIBS wavorly_providers LABELS unit)
