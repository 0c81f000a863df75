# The catalogue screens over the stand-in's demo catalogue and a real playback holder whose stations
# stream from a local Icecast; the edit screen's discovery and faults. The screenshots of the browse tab,
# a place and a station are taken on a real X server (Xvfb) for people to look at.
wavorly_test(tst_catalogue_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_catalogue_screens.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 120)
add_test(NAME tst_catalogue_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_catalogue_screens> screenshots)
set_tests_properties(tst_catalogue_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
