# The rules of the catalogue screens (browse tabs and taps, place trees, the station detail), over the
# stand-in's place levels and the user's stations.
wavorly_test(tst_catalogue_screen_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_catalogue_screen_models.cpp
    LIBS wavorly_providers LABELS unit)
