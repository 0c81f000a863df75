# The recording editor over the app's container against the stand-in, which keeps a real WAV made by
# ffmpeg and answers waveforms and crops from the decoded audio; the preview plays in libmpv (null
# output). The screenshots of the editor with its waveform (light and dark) are taken on a real X server
# (Xvfb) for people to look at.
wavorly_test(tst_recording_editor SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_recording_editor.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 180)
add_test(NAME tst_recording_editor_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:tst_recording_editor> screenshots)
set_tests_properties(tst_recording_editor_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
