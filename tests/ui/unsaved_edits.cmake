# The screens with the user's edits ask before any way back drops them: feedback, the user's own
# station, an alarm and the admin override, in the real Main.qml over the stand-in.
wavorly_test(tst_unsaved_edits SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_unsaved_edits.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 240
    ENV LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-quick-textures.supp:print_suppressions=0)
