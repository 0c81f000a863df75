# The player bar, the station player with its favourite star, links and live window, the speaker picker
# and the volume row, over a real playback holder playing a real Icecast station. The screenshots of the
# bar, the station player and the speaker picker are taken on a real X server (Xvfb).
wavorly_test(tst_player_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_player_screens.cpp LIBS wavorly_app LABELS ui)
add_test(NAME tst_player_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_player_screens> screenshots)
set_tests_properties(tst_player_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
