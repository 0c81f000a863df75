# The recordings screen over the app's container and the stand-in's demo library. Screenshots in the
# light and the dark theme are taken on a real X server (Xvfb).
wavorly_test(tst_recordings_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recordings_screen.cpp
    LIBS wavorly_app wavorly_standin LABELS ui TIMEOUT 180)
add_test(NAME tst_recordings_screen_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_recordings_screen> screenshots homeTabScreenshots
    uploadQueueScreenshots)
set_tests_properties(tst_recordings_screen_screenshots PROPERTIES TIMEOUT 240 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
