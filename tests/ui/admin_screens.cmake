# The admin console's screens over the stand-in's admin routes. The tests that press keys run on a real X
# server (Xvfb), through the real window, with the screenshots of each screen in both themes; the rest
# run offscreen. The station images of the home screen behind them can leave a texture in Qt Quick's
# scene graph, as in the podcast screens' test; only those stacks are let go (the file is written there).
set(admin_xvfb_tests dupQueueFromTheKeyboard dupKeysActOnACardInView dupKeysFollowTheCard
    dupUndoTakesBackARejection dupCountsFollowDecisions candidateQueueFromTheKeyboard dialogTitlesArePlainText
    theConsoleByKeyboard screenshots)
wavorly_test(tst_admin_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_admin_screens.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 180 EXCEPT ${admin_xvfb_tests}
    ENV LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-quick-textures.supp:print_suppressions=0)
# The screenshots run as a test of their own: together with the key tests they came near the time limit on
# a loaded two-core machine, and apart the two fit beside the other tests.
set(admin_xvfb_keys ${admin_xvfb_tests})
list(REMOVE_ITEM admin_xvfb_keys screenshots)
add_test(NAME tst_admin_screens_xvfb
    COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:tst_admin_screens> ${admin_xvfb_keys})
add_test(NAME tst_admin_screens_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:tst_admin_screens> screenshots)
set_tests_properties(tst_admin_screens_xvfb tst_admin_screens_screenshots PROPERTIES TIMEOUT 240 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;${WAVORLY_XVFB_LEAK_CHECKS}")
# The station inspector and override editor, and its ways in; again on Xvfb for its screenshots.
wavorly_test(tst_station_editor_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_station_editor_screen.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 180
    ENV LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-quick-textures.supp:print_suppressions=0)
add_test(NAME tst_station_editor_screen_xvfb
    COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:tst_station_editor_screen> screenshots)
set_tests_properties(tst_station_editor_screen_xvfb PROPERTIES TIMEOUT 240 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
