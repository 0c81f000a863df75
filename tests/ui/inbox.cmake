# The command inbox's consent dialog over a real service polling the stand-in. Its screenshot is taken
# on a real X server (Xvfb) for people to look at (build/<preset>/screenshots/).
wavorly_test(tst_remote_control_prompt SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_control_prompt.cpp
    LIBS wavorly_app LABELS ui)
add_test(NAME tst_remote_control_prompt_screenshot
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_remote_control_prompt> screenshot)
set_tests_properties(tst_remote_control_prompt_screenshot PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
