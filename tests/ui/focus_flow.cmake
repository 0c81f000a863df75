# Where the focus goes after going back and after an action takes the focused control away, walked by
# keys from a fresh window of the real Main.qml over the stand-in's demo data and a local Icecast.
wavorly_test(tst_focus_flow SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_focus_flow.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 240)
