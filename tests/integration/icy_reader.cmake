# The ICY title reader against a real Icecast and a fake station of crafted bytes, both on 127.0.0.1.
wavorly_test(tst_icy_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icy_reader.cpp
    LIBS wavorly_services LABELS integration TIMEOUT 90)
