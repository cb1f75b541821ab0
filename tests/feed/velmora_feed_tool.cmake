# velmora-feed as a user runs it: the trace and the echo of a small feed, the
# check of a clean feed and of one full of traps, and exit status 2 for every
# kind of bad argument.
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

# check: a careful feed passes; the traps each give a warning and exit 1.
file(WRITE "${WORK}/clean.txt"
  "HTTP/1.0 200 OK\r\n\r\noptions\nurl:feedhost/hints.txt\nattempts:3\nend options\n"
  "hint\nid:now\nline1:Listed\nend hint\nhint\nid:later\nline1:Later\nstart:1/1/2099\nend hint\n"
  "hint\nid:old\nline1:Old\nend:1/1/2001\nend hint\noptions\nurl:x\nend options\n")
run_tool(code report check clean.txt)
foreach(expected
    "line 6: options block (from line 3) applied"
    "hint \"now\" (from line 7) listed now"
    "hint \"later\" (from line 11) stored; listed at a start on or after 1/1/2099"
    "hint \"old\" (from line 16) discarded: it ends 1/1/2001"
    "rejected, nothing changes: attempts is 0 or missing")
  string(FIND "${report}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "check of clean.txt lacks [${expected}]:\n${report}")
  endif()
endforeach()
if(NOT code EQUAL 0)
  message(FATAL_ERROR "check of clean.txt exited with ${code}:\n${report}")
endif()

file(WRITE "${WORK}/traps.txt"
  "HTTP/1.0 200 OK\nAllow: GET, HEAD, OPTIONS\n\nend options\n"
  "hint\nid:a\nweekend: x\nend hint\nHint\nid:b\nend hint\nhint\nid:c\nline1:C")
run_tool(code report check traps.txt)
foreach(expected
    "warning: line 2: \"Allow: GET, HEAD, OPTIONS\" opens an options block"
    "warning: line 7: \"weekend: x\" is read as the keyword \"end:\""
    "warning: line 9: \"Hint\" is plain text"
    "block is never closed"
    "warning: line 14: the last value line has no newline")
  string(FIND "${report}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "check of traps.txt lacks [${expected}]:\n${report}")
  endif()
endforeach()
if(NOT code EQUAL 1)
  message(FATAL_ERROR "check of traps.txt exited with ${code}, expected 1")
endif()

# A value line beyond the token limit stops the scan there: that is the
# warning, not a missing newline or an open block.
string(REPEAT "x" 9000 long_line)
file(WRITE "${WORK}/long.txt" "hint\nid:a\nline1:${long_line}\nend hint\nhint\nid:b\nend hint\n")
run_tool(code report check long.txt)
string(FIND "${report}" "warning: line 3: this value line is longer than 8191 characters: the scan stops here" at)
string(FIND "${report}" "no newline" newline_at)
string(FIND "${report}" "never closed" closed_at)
if(at EQUAL -1 OR NOT newline_at EQUAL -1 OR NOT closed_at EQUAL -1 OR NOT code EQUAL 1)
  message(FATAL_ERROR "check of long.txt exited with ${code}:\n${report}")
endif()

set(bad_calls
  ""
  "check"
  "check;no-such-feed.txt"
  "check;clean.txt;traps.txt"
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
