# The podcast client on the wire, and the podcast state: subscriptions, lists and values.
wavorly_test(tst_podcast_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_podcast_api.cpp LIBS wavorly_services LABELS unit)
wavorly_test(tst_podcast_state SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_podcast_state.cpp
    LIBS wavorly_providers wavorly_app LABELS unit)
# The rules of the podcast screens: rows, texts, checks, the import's file and summary, the search pause.
wavorly_test(tst_podcast_screen_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_podcast_screen_models.cpp
    LIBS wavorly_providers LABELS unit ENV "TZ=Asia/Tokyo")
