# The episode and recording players opened from the player bar, over a real playback holder playing a
# local file, and the trim bar. The screenshots of the bar, an episode player and the trim bar are taken on
# a real X server (Xvfb) for people to look at.
wavorly_test(tst_on_demand_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_on_demand_screens.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 120)
add_test(NAME tst_on_demand_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_on_demand_screens> screenshots)
set_tests_properties(tst_on_demand_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
