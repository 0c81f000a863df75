# The app's window at the widest and the narrowest width people use, over the stand-in and a real
# Icecast station: content held to a readable column at 1920 px, and what 480 px must still reach.
# The screenshots are taken on a real X server (Xvfb), where the window is drawn as people see it; the
# widths' checks read the item tree, which the offscreen run already covers with the full sanitiser set.
wavorly_test(tst_window_widths SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_window_widths.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 240
    ENV LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-quick-textures.supp:print_suppressions=0)
add_test(NAME tst_window_widths_xvfb
    COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:tst_window_widths> screenshots)
set_tests_properties(tst_window_widths_xvfb PROPERTIES TIMEOUT 300 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
