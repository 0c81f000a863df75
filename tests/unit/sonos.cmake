# The Sonos library's pure parts: SOAP requests and answers, faults, XML safety, DIDL-Lite and track info.
foreach(t sonos_soap sonos_didl)
    wavorly_test(tst_${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_${t}.cpp LIBS wavorly_sonos LABELS "unit;sonos")
endforeach()
