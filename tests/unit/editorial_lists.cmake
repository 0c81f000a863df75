# The editorial lists screen's rules and its state over the stand-in's station lists. Stamps are local
# times: the test runs in one zone so that they read the same everywhere.
wavorly_test(tst_editorial_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_editorial_rules.cpp
    LIBS wavorly_providers LABELS unit ENV TZ=America/New_York)
