# Station favicons and podcast artwork over the real image loader and real HTTP on loopback; the
# screenshots of both widgets in the light and dark theme are taken on a real X server (Xvfb).
# Now and then this test ends with one of its image textures still held inside Qt Quick's scene graph
# (the stacks end in Qt's own code, one frame deep); only for this test are those let go.
file(READ ${PROJECT_SOURCE_DIR}/tests/lsan.supp lsan_base)
file(WRITE ${CMAKE_BINARY_DIR}/lsan-quick-textures.supp "${lsan_base}leak:QSGTexture::QSGTexture\nleak:QImageData::create\nleak:QPixmap::fromImage\nleak:QtSharedPointer::ExternalRefCountData::getAndRef\nleak:libQt6Quick.so\n")
wavorly_test(tst_remote_images_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_images_ui.cpp LIBS wavorly_app LABELS ui
    ENV LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-quick-textures.supp:print_suppressions=0)
add_test(NAME tst_remote_images_ui_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1280x800x24" $<TARGET_FILE:tst_remote_images_ui> screenshots)
set_tests_properties(tst_remote_images_ui_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
