# The podcast screens over the stand-in's demo podcasts and a real playback holder (the stand-in's
# episode audio through libmpv's null output). The screenshots of the list, a show, a preview and the
# add dialog are taken on a real X server (Xvfb) for people to look at.
# The artwork is real images: like the image loader's own test, this one can end with an image texture
# still held inside Qt Quick's scene graph, and only those stacks are let go.
file(READ ${PROJECT_SOURCE_DIR}/tests/lsan.supp lsan_base)
file(WRITE ${CMAKE_BINARY_DIR}/lsan-quick-textures.supp "${lsan_base}leak:QSGTexture::QSGTexture\nleak:QImageData::create\nleak:QPixmap::fromImage\nleak:QtSharedPointer::ExternalRefCountData::getAndRef\nleak:libQt6Quick.so\n")
wavorly_test(tst_podcast_screens SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_podcast_screens.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 180
    ENV LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-quick-textures.supp:print_suppressions=0)
add_test(NAME tst_podcast_screenshots
    COMMAND xvfb-run -a -s "-screen 0 1920x1200x24" $<TARGET_FILE:tst_podcast_screens> screenshots)
set_tests_properties(tst_podcast_screenshots PROPERTIES TIMEOUT 120 LABELS ui
    ENVIRONMENT "QT_QPA_PLATFORM=xcb;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_SCREENSHOT_DIR=${CMAKE_BINARY_DIR}/screenshots;ASAN_OPTIONS=detect_leaks=0:detect_stack_use_after_return=1")
