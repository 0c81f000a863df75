# The app shell's rules: home tabs and search, drawer entries, routes, the lifecycle, the administrator
# test, the user's stations tab, and giving up a sign-in.
wavorly_test(tst_app_shell_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_app_shell_rules.cpp
    LIBS wavorly_app LABELS unit)
