# Rows, drawers and pop-ups under each renderer: the software one offscreen, and OpenGL (Mesa) on a real X
# server whatever renderer the outer environment names, where the hovered and pressed rows are also saved
# for comparison. Mesa's driver leaves two small blocks behind when it is unloaded at exit (see the theme
# screens).
add_executable(tst_renderer_rows ${CMAKE_CURRENT_LIST_DIR}/tst_renderer_rows.cpp)
target_link_libraries(tst_renderer_rows PRIVATE Qt6::Test wavorly_testsupport wavorly_app)
wavorly_share_pch(tst_renderer_rows wavorly_app)
add_test(NAME tst_renderer_rows_software COMMAND tst_renderer_rows)
set_tests_properties(tst_renderer_rows_software PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_CONTROLS_STYLE=Material;QT_QUICK_BACKEND=software;QT_QUICK_CONTROLS_HOVER_ENABLED=1;WAVORLY_EXPECT_RENDERER=software")
add_test(NAME tst_renderer_rows_opengl
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_renderer_rows>)
set_tests_properties(tst_renderer_rows_opengl PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_BACKEND=;QMLSCENE_DEVICE=;QT_QUICK_CONTROLS_STYLE=Material;QT_QUICK_CONTROLS_HOVER_ENABLED=1;WAVORLY_EXPECT_RENDERER=opengl;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
