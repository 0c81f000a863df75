# The update overlay, the about and feedback screens and the settings screen over the app's container
# against the stand-in. The screenshots of settings, about and the overlay are taken on a real X server
# (Xvfb) for people to look at (build/<preset>/screenshots/).
wavorly_test(tst_app_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_screens.cpp LIBS wavorly_app LABELS ui)
add_test(NAME tst_app_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_app_screens> screenshots)
set_tests_properties(tst_app_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
