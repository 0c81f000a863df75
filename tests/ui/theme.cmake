# The window in the light and the dark theme with a configuration override, on a real X server (Xvfb):
# the software renderer of the offscreen platform drops some backgrounds, and these pictures are for
# people to look at (build/<preset>/screenshots/). Mesa's GL driver leaves two small blocks behind when it
# is unloaded at exit, which no suppression can name, and libxkbcommon-x11 reads past a string end that
# strict string checks flag; the offscreen run below checks this code with the full set.
add_executable(tst_theme_screens ${CMAKE_CURRENT_LIST_DIR}/tst_theme_screens.cpp)
target_link_libraries(tst_theme_screens PRIVATE Qt6::Test wavorly_testsupport wavorly_app)
wavorly_share_pch(tst_theme_screens wavorly_app)
add_test(NAME tst_theme_screens
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_theme_screens>)
set_tests_properties(tst_theme_screens PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
add_test(NAME tst_theme_screens_offscreen COMMAND tst_theme_screens)
set_tests_properties(tst_theme_screens_offscreen PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots/offscreen")
