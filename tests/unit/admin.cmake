# The admin console: its client on the wire against the stand-in, and its records.
wavorly_test(tst_admin_api SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_admin_api.cpp
    LIBS wavorly_services LABELS unit)
wavorly_test(tst_admin_records SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_admin_records.cpp
    LIBS wavorly_models LABELS unit)
# The dashboard's cards from the overview document.
wavorly_test(tst_admin_dashboard SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_admin_dashboard.cpp
    LIBS wavorly_providers LABELS unit)
# What the admin cards derive: links that may open, a candidate's time line, the comparison cells.
wavorly_test(tst_admin_card_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_admin_card_rules.cpp
    LIBS wavorly_providers LABELS unit ENV "TZ=Europe/Berlin")
# The station editor: what it reads off inspector documents, and its override form over the stand-in.
wavorly_test(tst_station_editor_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_station_editor_rules.cpp
    LIBS wavorly_providers LABELS unit ENV "TZ=Europe/Berlin")
