# The editorial lists screen over the stand-in's station lists, and again on a real X server (Xvfb) for
# its screenshots in both themes.
wavorly_test(tst_editorial_lists_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_editorial_lists_screen.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 180
    ENV LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-quick-textures.supp:print_suppressions=0)
add_test(NAME tst_editorial_lists_screen_xvfb
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_editorial_lists_screen> screenshots)
set_tests_properties(tst_editorial_lists_screen_xvfb PROPERTIES TIMEOUT 240 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
