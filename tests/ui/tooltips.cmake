# Tool tips with the pointer moved as a user moves it, on a real X server (Xvfb): offscreen there is
# no pointer to hover with, and that run skips.
wavorly_test(tst_tooltips SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tooltips.cpp LIBS wavorly_app LABELS ui)
add_test(NAME tst_tooltips_xvfb
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_tooltips>)
set_tests_properties(tst_tooltips_xvfb PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
