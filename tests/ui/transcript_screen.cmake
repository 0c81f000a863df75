# The transcript screen opened from the episode player, over a real playback holder playing a local file
# and a transcript the stand-in serves; its screenshots (light and dark) are taken on a real X server.
wavorly_test(tst_transcript_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transcript_screen.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 120)
add_test(NAME tst_transcript_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:tst_transcript_screen> screenshots)
set_tests_properties(tst_transcript_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
