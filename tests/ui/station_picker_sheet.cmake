# The station picker sheet, opened directly, over the stand-in's demo catalogue and a user's stations;
# screenshots of a focused row in both themes on a real X server (Xvfb).
wavorly_test(tst_station_picker_sheet SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_station_picker_sheet.cpp
    LIBS wavorly_app LABELS ui)
add_test(NAME tst_station_picker_sheet_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:tst_station_picker_sheet> screenshots)
set_tests_properties(tst_station_picker_sheet_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
