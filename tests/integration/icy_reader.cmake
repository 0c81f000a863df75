# The ICY title reader against a real Icecast and a fake station of crafted bytes, both on 127.0.0.1.
wavorly_test(tst_icy_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icy_reader.cpp
    LIBS wavorly_services LABELS integration TIMEOUT 90)
# The https rows need a throw-away test CA, which only the test trusts.
set(icy_reader_tls_dir ${CMAKE_BINARY_DIR}/test-tls/icy-reader)
add_test(NAME icy_reader_tls_setup COMMAND ${CMAKE_CURRENT_LIST_DIR}/make-test-tls.sh ${icy_reader_tls_dir})
set_tests_properties(icy_reader_tls_setup PROPERTIES FIXTURES_SETUP icy_reader_tls LABELS integration)
set_tests_properties(tst_icy_reader PROPERTIES FIXTURES_REQUIRED icy_reader_tls
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;WAVORLY_TEST_TLS_DIR=${icy_reader_tls_dir}")
