# The Sonos library against the speaker fake and SSDP responder on loopback (each fake takes port 1400 of its
# own random 127.x.y.0/29 block, so these run in parallel), and against a real UPnP renderer in a private
# network namespace.
foreach(t sonos_speaker sonos_topology sonos_discovery)
    wavorly_test(tst_${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp LIBS wavorly_sonos LABELS "integration;sonos")
endforeach()
wavorly_test(tst_sonos_output_targets SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_sonos_output_targets.cpp
    LIBS wavorly_sonos wavorly_providers LABELS "integration;sonos")

# gmediarender refuses loopback: scripts/with-renderer runs it and the test inside `unshare -n`.
# Without root or user namespaces the script exits 77, which CTest reports as skipped.
add_executable(tst_sonos_renderer ${CMAKE_CURRENT_LIST_DIR}/tst_sonos_renderer.cpp)
target_link_libraries(tst_sonos_renderer PRIVATE Qt6::Test wavorly_testsupport wavorly_sonos)
wavorly_share_pch(tst_sonos_renderer wavorly_sonos)
add_test(NAME tst_sonos_renderer COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-renderer $<TARGET_FILE:tst_sonos_renderer>)
set_tests_properties(tst_sonos_renderer PROPERTIES TIMEOUT 120 LABELS "integration;sonos" SKIP_RETURN_CODE 77
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")

# The playback holder with a real renderer as its speaker, in the same kind of namespace.
add_executable(tst_sonos_renderer_playback ${CMAKE_CURRENT_LIST_DIR}/tst_sonos_renderer_playback.cpp)
target_link_libraries(tst_sonos_renderer_playback PRIVATE Qt6::Test wavorly_testsupport wavorly_providers)
wavorly_share_pch(tst_sonos_renderer_playback wavorly_providers)
add_test(NAME tst_sonos_renderer_playback
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-renderer $<TARGET_FILE:tst_sonos_renderer_playback>)
set_tests_properties(tst_sonos_renderer_playback PROPERTIES TIMEOUT 120 LABELS "integration;sonos"
    SKIP_RETURN_CODE 77 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
