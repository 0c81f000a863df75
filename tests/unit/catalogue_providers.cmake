# The catalogue's lists and families, and the user's own stations, against the stand-in's catalogue.
wavorly_test(tst_catalogue_providers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_catalogue_providers.cpp
    LIBS wavorly_providers wavorly_app LABELS unit)
wavorly_test(tst_my_stations SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_my_stations.cpp LIBS wavorly_providers LABELS unit)
