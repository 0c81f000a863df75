# The admin console's client configuration editor over the stand-in's admin routes. Run again on a real X
# server (Xvfb) for the screenshots of the screen in both themes. The station images of the home screen
# behind it can leave a texture in Qt Quick's scene graph, as in the other admin screens' test.
wavorly_test(tst_client_config_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_client_config_screen.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 180
    ENV LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-quick-textures.supp:print_suppressions=0)
add_test(NAME tst_client_config_screen_xvfb
    COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:tst_client_config_screen>)
set_tests_properties(tst_client_config_screen_xvfb PROPERTIES TIMEOUT 240 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
