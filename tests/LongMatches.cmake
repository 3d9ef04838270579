# Included by CTest after the discovered tests. A whole match on a campaign
# map begins the map again once when the team fell, which doubles its time.
foreach(_test IN LISTS rotfall_tests_TESTS)
  if(_test MATCHES "^CoopMatchCampaignPlayed\\.")
    set_tests_properties("${_test}" PROPERTIES TIMEOUT 600)
  endif()
endforeach()
