# Each place the keyboard must reach, walked from the home screen of a fresh window of the real Main.qml
# by keys alone and operated there, over the stand-in's demo data and a local Icecast.
wavorly_test(tst_keyboard_walks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keyboard_walks.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 600
    ENV LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-quick-textures.supp:print_suppressions=0)
add_test(NAME tst_keyboard_walks_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:tst_keyboard_walks> screenshots)
set_tests_properties(tst_keyboard_walks_screenshots PROPERTIES TIMEOUT 180 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
