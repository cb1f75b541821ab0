# velmora-feed as a user runs it: the trace and the echo of a small feed, the
# check of a clean feed, of one full of syntax traps and of one full of value
# traps, and exit status 2 for every kind of bad argument.
#   cmake -DTOOL=<velmora-feed> [-DRUNNER=<emulator>] -DWORK=<directory> -P velmora_feed_tool.cmake
# Files are named relative to WORK, which also suits a tool run under Wine.

file(MAKE_DIRECTORY "${WORK}")
# Signed feeds (tests/feed/signed, SIGNED): the same hint with and without
# its signature line, as a whole response and as a body, and two keys.
file(COPY "${SIGNED}/" DESTINATION "${WORK}")
file(STRINGS "${WORK}/key1.txt" key1)
file(STRINGS "${WORK}/key2.txt" key2)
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

# Checks a feed of WORK: its report must hold every one of the lines given,
# and the tool must exit with the code expected. The lines are read as the
# arguments they were (ARGV<n>), so that one holding a ';' stays whole.
function(expect_check feed expected_code)
  run_tool(code report check ${feed})
  math(EXPR last "${ARGC} - 1")
  foreach(index RANGE 2 ${last})
    set(expected "${ARGV${index}}")
    string(FIND "${report}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "check of ${feed} lacks [${expected}]:\n${report}")
    endif()
  endforeach()
  if(NOT code EQUAL expected_code)
    message(FATAL_ERROR "check of ${feed} exited with ${code}, expected ${expected_code}:\n${report}")
  endif()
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
  "HTTP/1.0 200 OK\r\n\r\noptions\nupdate:300\nurl:feedhost/hints.txt\ncgi:feedhost/report.cgi\nattempts:3\n"
  "end options\nhint\nid:now\nline1:Listed\nurl:http://shop.example/now\nend hint\n"
  "hint\nid:later\nline1:Later\nurl:shop.example/later\nstart:1/1/2099\nend hint\noptions\nurl:x\nend options\n")
expect_check(clean.txt 0
    "line 8: options block (from line 3) applied"
    "hint \"now\" (from line 9) listed now"
    "hint \"later\" (from line 14) stored; listed at a start on or after 1/1/2099"
    "rejected, nothing changes: attempts is 0 or missing")

file(WRITE "${WORK}/traps.txt"
  "HTTP/1.0 200 OK\nAllow: GET, HEAD, OPTIONS\n\nend options\n"
  "hint\nid:a\nweekend: x\nend hint\nHint\nid:b\nend hint\nhint\nid:c\nline1:C")
expect_check(traps.txt 1
    "warning: line 2: \"Allow: GET, HEAD, OPTIONS\" opens an options block"
    "warning: line 7: \"weekend: x\" is read as the keyword \"end:\""
    "warning: line 9: \"Hint\" is plain text"
    "block is never closed"
    "warning: line 14: the last value line has no newline")

# Values that the library takes in a way their author did not mean: each
# trap once, with the line it stands on.
file(WRITE "${WORK}/values.txt"
  "options\nupdate:-1\ngethints:300\nattempts:3\nurl:feeds.example/hints.txt?v=2\n"
  "cgi:feeds.example/report.cgi?x=1\nend options\n"
  "options\nattempts:70000\nurl:feeds.example/hints.txt\nend options\n"
  "options\nupdate:0\nattempts:3\nurl:feeds.example/hints.txt\nend options\n"
  "options\nattempts:3\nurl:feeds.example/hints.txt\nend options\n"
  "hint\nid: gift\nline1: Gift cards\nurl:ftp://shop.example/gift\nend:1/1/2001\nend hint\n"
  "hint\nid:far\nurl:http://shop.example/far\nstart:1/1/2200\nend hint\n"
  "hint\nurl:http://shop.example/\nend hint\n"
  "hint\nid:a\\b\nurl:http://shop.example/\nend hint\n"
  "hint\nid:Tip\nurl:http://shop.example/tip\nend hint\n"
  "hint\nid:tip\nurl:http://shop.example/tip\nstart:7/1/2099\nend:6/1/2099\nend hint\n"
  "hint\nid:Tip\nurl:http://shop.example/tip\nend hint\n")
expect_check(values.txt 1
    "warning: line 2: update -1 is outside 0..65535: the registry keeps 16 bits"
    "line 7: options block (from line 1) rejected, nothing changes: update is outside 0..65535"
    "warning: line 3: gethints 300 keeps only its low 8 bits: it gives 44"
    "warning: line 3: gethints 44 is more than 30: the days since the last download count only up to 30, so once this download is stored no download is ever due again"
    "warning: line 5: url \"feeds.example/hints.txt?v=2\" already holds a \"?\": the library adds \"?app=\""
    "warning: line 6: cgi \"feeds.example/report.cgi?x=1\" already holds a \"?\": the library adds \"?id=\""
    "warning: line 9: attempts 70000 is more than 65535: the registry keeps 16 bits"
    "line 11: options block (from line 8) rejected, nothing changes: attempts is more than 65535"
    "warning: line 13: update 0 stops the rotation"
    "warning: line 17: this options block has no update: it replaces every setting, so update becomes 0"
    "warning: line 17: this options block gives no cgi: it replaces every setting, so no click or download reports"
    "warning: line 22: id \" gift\" begins with a blank: it is part of the id and of its registry key's name"
    "warning: line 23: line1 \" Gift cards\" begins with a blank"
    "warning: line 24: url \"ftp://shop.example/gift\" is not a web address"
    "hint \" gift\" (from line 21) discarded: it ends 1/1/2001, today or before"
    "warning: line 25: this hint ends 1/1/2001, today or before: it is discarded"
    "hint \"far\" (from line 27) discarded: its start date's year 2200 is after 2154"
    "warning: line 30: start date year 2200 is after 2154, the last year the registry keeps: the hint is discarded"
    "warning: line 32: this hint has no id: it is neither saved nor listed"
    "warning: line 36: id \"a\\b\" cannot name a registry key"
    "warning: line 44: id \"tip\" differs from \"Tip\" (line 40) only in letter case: they share one registry key"
    "warning: line 47: this hint ends 6/1/2099, on or before its start 7/1/2099: it never shows"
    "warning: line 50: id \"Tip\" repeats the hint from line 40: this hint replaces it")

# An address of the prefix alone is no address: a url of it refuses the
# block, as an empty one does, and each one is named.
file(WRITE "${WORK}/prefix.txt"
  "options\nattempts:3\nurl:http://\nbackupurl: http://\ncgi:feeds.example/report.cgi\nend options\n")
expect_check(prefix.txt 1
    "line 6: options block (from line 1) rejected, nothing changes: url is missing or empty"
    "warning: line 3: url \"http://\" holds nothing after its \"http://\": it is no address, so the options block is refused"
    "warning: line 4: backupurl \" http://\" holds nothing after its \"http://\": it is no address")

# A value line beyond the token limit stops the scan there, with or without
# a newline after it: that is the warning, not a missing newline or an open
# block. One of the limit's length at the end of the feed is only unfinished.
string(REPEAT "x" 9000 long_line)
string(REPEAT "x" 8191 limit_line)
set(long_feeds
  "hint\nid:a\nline1:${long_line}\nend hint\nhint\nid:b\nend hint\n|stops here|dropped"
  "hint\nid:a\nline1:${long_line}|stops here|dropped"
  "hint\nid:a\nline1:${limit_line}|no newline|stops here")
foreach(row IN LISTS long_feeds)
  string(REPLACE "|" ";" row "${row}")
  list(GET row 0 feed)
  list(GET row 1 warning)
  list(GET row 2 not_warning)
  file(WRITE "${WORK}/long.txt" "${feed}")
  run_tool(code report check long.txt)
  string(FIND "${report}" "warning: line 3: " line_at)
  string(FIND "${report}" "${warning}" at)
  string(FIND "${report}" "${not_warning}" not_at)
  string(FIND "${report}" "hint \"b\"" b_at)
  if(line_at EQUAL -1 OR at EQUAL -1 OR NOT not_at EQUAL -1 OR NOT b_at EQUAL -1 OR NOT code EQUAL 1)
    message(FATAL_ERROR "check of a long value line exited with ${code}, expected [${warning}]:\n${report}")
  endif()
endforeach()

set(bad_calls
  ""
  "verify"
  "verify;--key;${key1};signed_body.txt"
  "verify;--app;Velmora Tool;signed_body.txt"
  "verify;--key;not-a-key;--app;Velmora Tool;signed_body.txt"
  "verify;--key;${key1};--app;Velmora Tool;no-such-feed.txt"
  "verify;--key;${key1};--key;${key2};--key;${key1};--app;Velmora Tool;signed_body.txt"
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

# verify: one line, exit 0 when signed for the name by a given key, else the
# reason word and exit 1. Each entry: the exit code, the line's start and the
# arguments, apart by '^'.
set(verify_calls
  "0|verified: response signed for Velmora Tool at 1767300000 by key 1|--key^${key1}^--app^Velmora Tool^signed_response.txt"
  "0|verified: body signed for Velmora Tool at 1767300000 by key 1|--key^${key1}^--app^Velmora Tool^signed_body.txt"
  "0|verified: body signed for Velmora Tool at 1767300000 by key 2|--key^${key2}^--key^${key1}^--app^Velmora Tool^signed_body.txt"
  "1|badsignature: |--key^${key2}^--app^Velmora Tool^signed_response.txt"
  "1|badsignature: |--key^${key1}^--app^Velmora Tooling^signed_response.txt"
  "1|unsigned: |--key^${key1}^--app^Velmora Tool^unsigned_response.txt"
  "1|unsigned: |--key^${key1}^--app^Velmora Tool^signed_response.txt.body-first")
file(READ "${WORK}/signed_response.txt" response)
# A response read as a body: it does not begin with "HTTP/", its first line is the status.
string(PREPEND response " ")
file(WRITE "${WORK}/signed_response.txt.body-first" "${response}")
foreach(entry IN LISTS verify_calls)
  string(REPLACE "|" ";" parts "${entry}")
  string(REPLACE "^" ";" parts "${parts}")
  list(POP_FRONT parts expected_code expected_text)
  run_tool(code output verify ${parts})
  string(FIND "${output}" "${expected_text}" at)
  if(NOT code EQUAL expected_code OR NOT at EQUAL 0)
    message(FATAL_ERROR "verify ${parts}: exit ${code} [${output}], expected ${expected_code} [${expected_text}]")
  endif()
endforeach()

# trace and check read a signed feed as the same feed unsigned: the signature
# line is a comment, and counts only in check's line numbers.
foreach(command trace check)
  run_tool(signed_code signed_output ${command} signed_response.txt)
  run_tool(plain_code plain_output ${command} unsigned_response.txt)
  string(REGEX REPLACE "line [0-9]+" "line N" signed_output "${signed_output}")
  string(REGEX REPLACE "line [0-9]+" "line N" plain_output "${plain_output}")
  if(NOT signed_code EQUAL plain_code OR NOT signed_output STREQUAL plain_output)
    message(FATAL_ERROR "${command} of a signed feed differs:\n${signed_output}\nfrom the unsigned:\n${plain_output}")
  endif()
endforeach()
