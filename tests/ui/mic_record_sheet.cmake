# The microphone sheet over the real holder and the FFmpeg recorder on the lavfi sine. The screenshots of
# a running take (light and dark) are taken on a real X server (Xvfb) for people to look at.
wavorly_test(tst_mic_record_sheet SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mic_record_sheet.cpp
    LIBS wavorly_app LABELS ui)
add_test(NAME tst_mic_record_sheet_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:tst_mic_record_sheet> screenshots aFullDiskShowsOnTheSheet)
set_tests_properties(tst_mic_record_sheet_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
