# The podcast client on the wire.
wavorly_test(tst_podcast_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_podcast_api.cpp LIBS wavorly_services LABELS unit)
