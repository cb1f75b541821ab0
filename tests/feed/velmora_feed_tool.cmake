# velmora-feed as a user runs it: the trace and the echo of a small feed, and
# exit status 2 for every kind of bad argument.
#   cmake -DTOOL=<velmora-feed> [-DRUNNER=<emulator>] -DWORK=<directory> -P velmora_feed_tool.cmake
# Files are named relative to WORK, which also suits a tool run under Wine.

file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/feed.txt"
  "HTTP/1.0 200 OK\r\n\r\noptions\r\nurl:feedhost\\hints\ttab\r\nend options\r\nhint\r\nid:a\r\nline1:unfinished")
set(expected_trace "CLEAR_OPTIONS\nVALUE url feedhost\\\\hints\\ttab\\n\nAPPLY_OPTIONS\nCLEAR_HINT\nVALUE id a\\n\n")
set(expected_echo "\n\n\nunfinished")

function(run_tool result output)
  execute_process(COMMAND ${RUNNER} "${TOOL}" ${ARGN}
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE code OUTPUT_VARIABLE text ERROR_QUIET)
  set(${result} "${code}" PARENT_SCOPE)
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

file(REMOVE "${WORK}/echo.txt")
run_tool(code trace trace feed.txt --echo echo.txt)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "trace exited with ${code}")
endif()
if(NOT trace STREQUAL expected_trace)
  message(FATAL_ERROR "trace was:\n${trace}\nexpected:\n${expected_trace}")
endif()
file(READ "${WORK}/echo.txt" echo)
if(NOT echo STREQUAL expected_echo)
  message(FATAL_ERROR "echo was [${echo}], expected [${expected_echo}]")
endif()

run_tool(code trace trace --echo echo.txt feed.txt)
if(NOT code EQUAL 0 OR NOT trace STREQUAL expected_trace)
  message(FATAL_ERROR "--echo before the feed: exit ${code}, trace:\n${trace}")
endif()

set(bad_calls
  ""
  "frobnicate"
  "trace"
  "trace;feed.txt;feed.txt"
  "trace;feed.txt;--echo"
  "trace;feed.txt;--echo;a.txt;--echo;b.txt"
  "trace;feed.txt;--verbose"
  "trace;no-such-feed.txt"
  "trace;feed.txt;--echo;no-such-directory/echo.txt")
foreach(call IN LISTS bad_calls)
  run_tool(code output ${call})
  if(NOT code EQUAL 2)
    message(FATAL_ERROR "velmora-feed ${call}: exit ${code}, expected 2")
  endif()
endforeach()
