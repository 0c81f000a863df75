# The app-wide listeners on a manual clock, and once over a real container against the stand-in.
wavorly_test(tst_app_listeners SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_listeners.cpp
    LIBS wavorly_app LABELS unit)
