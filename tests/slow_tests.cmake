# The tests that wait out a fixed deadline of the service (a 10-s idle ping, message or handshake
# deadline, a key provider's 10-s wait), each with its seconds as measured and its name as ctest
# lists it. ctest starts the costliest first, so their waits overlap the many short tests instead of
# ending the run alone.
set(slow_tests
    "20|WebSocket.AnIdleConnectionThatAnswersPingsIsKept"
    "20|WebSocket.AMessageDraggedOutIsDroppedTenSecondsAfterItBegan"
    "12|Limits.AbuseOverHttpAndWebSocketIsRefusedAndLeavesNothingBehind"
    "11|Http.ClientDribblingHeadersIsDroppedByItsDeadline"
    "10|Limits.StalledTlsHandshakesAreDropped"
    "10|Families/CpuService.KeysTheClientHolds/VC  # GetParam() = VC"
    "10|Families/CpuService.KeysTheClientHolds/VD  # GetParam() = VD"
    "6|PasswordGuessing.RefusalsAfterTheFirstFewAreAnsweredLaterAndLaterOnThatConnectionOnly"
    "5|WebSocket.RepliesLeftUnreadAreCappedInBytes"
    "4|WebSocket.LargeMessagesLeaveNoLargeBuffersBehind"
    "4|Http.OutOfDescriptorsTheListenerBacksOffQuietlyAndRecovers")
foreach(entry IN LISTS slow_tests)
    string(REGEX REPLACE "[|].*" "" seconds "${entry}")
    string(REGEX REPLACE "^[0-9]+[|]" "" name "${entry}")
    set_tests_properties("${name}" PROPERTIES COST ${seconds})
endforeach()
