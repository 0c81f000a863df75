# The shipped icon set: every icon a view names is in the resources, and icons take their colour.
# The grabbed window's textures stay with the GL driver's objects at exit, as in the theme's screenshots.
wavorly_test(tst_icons SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icons.cpp LIBS wavorly_app LABELS ui
    ENV "ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
