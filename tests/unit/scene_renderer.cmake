# Choosing Qt Quick's renderer, and asking the platform's OpenGL for its renderer on a real X server.
add_executable(tst_scene_renderer ${CMAKE_CURRENT_LIST_DIR}/tst_scene_renderer.cpp)
target_link_libraries(tst_scene_renderer PRIVATE Qt6::Test wavorly_testsupport wavorly_app)
wavorly_share_pch(tst_scene_renderer wavorly_app)
add_test(NAME tst_scene_renderer COMMAND xvfb-run -a -s "-screen 0 640x480x24" $<TARGET_FILE:tst_scene_renderer>)
# libxkbcommon-x11 reads past a string end that strict string checks flag (in the probe's child).
set_tests_properties(tst_scene_renderer PROPERTIES TIMEOUT 60 LABELS unit
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;ASAN_OPTIONS=detect_stack_use_after_return=1")
