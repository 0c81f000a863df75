# Every list outside Browse as one stop of the Tab order, and each kind of row's own keys, from a fresh
# window of the real Main.qml over the stand-in's demo data, whose stations stream from a local Icecast.
wavorly_test(tst_list_keys SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_list_keys.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 240)
