# The clients and registries that episode and recording playback call: episode positions, recording
# audio URLs, finished episode downloads and offline copies.
wavorly_test(tst_media_clients SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_media_clients.cpp
    LIBS wavorly_services wavorly_providers LABELS unit)
