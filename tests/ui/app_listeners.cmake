# The app-wide listeners in the real window over a real container against the stand-in: the consent
# dialog, the notices as snack bars, the session banner and the ring screen.
wavorly_test(tst_app_listeners_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_listeners_ui.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 180)
