# The folder picker sheet and the folder name prompt over a small folder tree and a fake way of making
# folders (the folders holder and its server calls are tested on their own). Screenshots of both in the
# light and the dark theme are taken on a real X server (Xvfb).
wavorly_test(tst_folder_picker_sheet SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_folder_picker_sheet.cpp
    LIBS wavorly_app LABELS ui)
add_test(NAME tst_folder_picker_sheet_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_folder_picker_sheet> screenshots)
set_tests_properties(tst_folder_picker_sheet_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
