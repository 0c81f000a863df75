# The loader of outside images (favicons, artwork) against real HTTP on loopback.
wavorly_test(tst_remote_images SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_remote_images.cpp LIBS wavorly_providers LABELS unit)
