# The admin console's client configuration editor over the stand-in's admin routes. The tests that press
# keys run on a real X server (Xvfb), with the screenshots of the screen in both themes; the rest run
# offscreen. The station images of the home screen behind it can leave a texture in Qt Quick's scene
# graph, as in the other admin screens' test.
set(client_config_xvfb_tests typingAndReload theEditorByKeyboard screenshots)
wavorly_test(tst_client_config_screen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_client_config_screen.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 180 EXCEPT ${client_config_xvfb_tests}
    ENV LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-quick-textures.supp:print_suppressions=0)
add_test(NAME tst_client_config_screen_xvfb
    COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:tst_client_config_screen>
    ${client_config_xvfb_tests})
set_tests_properties(tst_client_config_screen_xvfb PROPERTIES TIMEOUT 240 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;${WAVORLY_XVFB_LEAK_CHECKS}")
