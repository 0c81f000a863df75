# Each place the keyboard must reach, walked from the home screen of a fresh window of the real Main.qml
# by keys alone and operated there, over the stand-in's demo data and a local Icecast.
wavorly_test(tst_keyboard_walks SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_keyboard_walks.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 600
    ENV LSAN_OPTIONS=suppressions=${CMAKE_BINARY_DIR}/lsan-quick-textures.supp:print_suppressions=0)
