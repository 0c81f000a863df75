# The catalogue client and the user's-stations client on the wire, the catalogue records and places.
wavorly_test(tst_catalogue_client SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_catalogue_client.cpp LIBS wavorly_services LABELS unit)
wavorly_test(tst_places SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_places.cpp LIBS wavorly_models LABELS unit)
