# The app-wide listeners in the real window over a real container against the stand-in: the consent
# dialog, the notices as snack bars, the session banner and the ring screen.
wavorly_test(tst_app_listeners_ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_listeners_ui.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 180)
# Two of the user's devices taking playback from each other twenty times: the one in the real window
# shows where playback went every time. Real libmpv, a real Icecast, the stand-in's now-playing record.
wavorly_test(tst_takeover_notices SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_takeover_notices.cpp
    LIBS wavorly_app LABELS ui TIMEOUT 240)
