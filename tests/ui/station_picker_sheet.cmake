# The station picker sheet, opened directly, over the stand-in's demo catalogue and a user's stations.
wavorly_test(tst_station_picker_sheet SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_station_picker_sheet.cpp
    LIBS wavorly_app LABELS ui)
