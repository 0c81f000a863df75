# The alarm ring screen in the real window over a real container: shown through the ringing alarm,
# its buttons end the ringing and the shell removes it. Screenshots on Xvfb (light and dark).
wavorly_test(tst_alarm_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_alarm_screens.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 180)
add_test(NAME tst_alarm_screens_screenshot
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_alarm_screens> screenshots)
set_tests_properties(tst_alarm_screens_screenshot PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
