# The shipped icon set: every icon a view names is in the resources, no view draws a glyph as an icon,
# and icons take their colour.
wavorly_test(tst_icons SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_icons.cpp LIBS wavorly_app LABELS ui)
