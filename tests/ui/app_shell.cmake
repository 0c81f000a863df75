# The app shell from the real Main.qml over a container against the stand-in; the drawer's sign-in runs
# against the real OpenID Connect provider of the "oidc" fixture. The screenshots of the home screen
# (light and dark) and of the drawer are taken on a real X server (Xvfb) for people to look at.
set(app_shell_oidc_state ${CMAKE_BINARY_DIR}/test-services/oidc)
wavorly_test(tst_app_shell SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_shell.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 300 ENV WAVORLY_TEST_OIDC_DIR=${app_shell_oidc_state})
# The sign-in test counts the grants in the provider's log: no other sign-in may run beside it.
set_tests_properties(tst_app_shell PROPERTIES FIXTURES_REQUIRED oidc RESOURCE_LOCK oidc_grants)
add_test(NAME tst_app_shell_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_app_shell> screenshots)
set_tests_properties(tst_app_shell_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
# Closing the window while a capture of a real Icecast station or a microphone take (lavfi) records; the
# question's screenshots at 480 and 1920 px in both themes on a real X server (Xvfb).
wavorly_test(tst_app_shell_quit SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_shell_quit.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 180)
add_test(NAME tst_app_shell_quit_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:tst_app_shell_quit> screenshots)
set_tests_properties(tst_app_shell_quit_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
