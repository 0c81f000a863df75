# The scheduled-recording screens and the station detail screen's "Schedule" over the app's container
# against the stand-in, with a manual clock, in Berlin's zone. The screenshots of the list and the
# editor in both themes, and of the time picker in a 12-hour and a 24-hour locale, are taken on a real X server (Xvfb) for people to look at.
wavorly_test(tst_schedule_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_schedule_screens.cpp
    LIBS wavorly_app LABELS ui ENV "TZ=Europe/Berlin")
add_test(NAME tst_schedule_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:tst_schedule_screens> screenshots timePickerScreenshots)
set_tests_properties(tst_schedule_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "TZ=Europe/Berlin;QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
