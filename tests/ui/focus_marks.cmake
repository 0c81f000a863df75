# The keys' mark on every kind of control, judged by its pixels in both themes, and the popups that give
# their first control the mark when the keys open them. Screenshots of marked controls in both themes at
# 480 and 1920 px are taken on a real X server (Xvfb).
wavorly_test(tst_focus_marks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_focus_marks.cpp
    LIBS wavorly_app LABELS ui)
add_test(NAME tst_focus_marks_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1920x800x24" $<TARGET_FILE:tst_focus_marks> screenshots)
set_tests_properties(tst_focus_marks_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
