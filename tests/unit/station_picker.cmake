# The station picker's rows and its model over the top-voted list and the user's own stations.
wavorly_test(tst_station_picker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_station_picker.cpp LIBS wavorly_providers LABELS unit)
