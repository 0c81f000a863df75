# The stand-in's podcast routes and demo shows over loopback (read by the app's models; the image check
# decodes its artwork).
wavorly_test(tst_standin_podcasts SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_standin_podcasts.cpp
    LIBS wavorly_models Qt6::Gui LABELS integration TIMEOUT 60)
