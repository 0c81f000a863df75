# The admin console's client configuration editor: the document's paths and field edits, Raw JSON, and
# loading and saving against the stand-in, whose "/api/config" then serves the saved document.
wavorly_test(tst_client_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_client_config.cpp
    LIBS wavorly_app LABELS unit)
