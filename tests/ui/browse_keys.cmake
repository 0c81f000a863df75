# Browsing the catalogue by keys alone, from a fresh window of the real Main.qml over the stand-in's
# demo catalogue, whose stations stream from a local Icecast.
wavorly_test(tst_browse_keys SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_browse_keys.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 180)
add_test(NAME tst_browse_keys_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:tst_browse_keys> screenshots)
set_tests_properties(tst_browse_keys_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
