# The app's start-up and quit as processes: the real binary started twice on one profile, and the app's
# run ended by SIGTERM, SIGINT and SIGHUP mid-capture of a real Icecast station. Both run inside a network
# namespace of their own (the app's configured servers are real hosts); without one they are skipped.
add_executable(tst_app_process ${CMAKE_CURRENT_LIST_DIR}/tst_app_process.cpp)
target_link_libraries(tst_app_process PRIVATE Qt6::Test wavorly_testsupport wavorly_app)
wavorly_share_pch(tst_app_process wavorly_app)
add_dependencies(tst_app_process wavorly)
foreach(case secondStartRaisesTheFirst quitSignalEndsTheRunAsClosingDoes)
    add_test(NAME tst_app_process_${case}
        COMMAND ${PROJECT_SOURCE_DIR}/scripts/in-private-network $<TARGET_FILE:tst_app_process> ${case})
    set_tests_properties(tst_app_process_${case} PROPERTIES TIMEOUT 180 LABELS integration SKIP_RETURN_CODE 77
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_QUICK_CONTROLS_STYLE=Material;WAVORLY_APP_BINARY=$<TARGET_FILE:wavorly>")
endforeach()
