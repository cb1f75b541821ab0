# Run as a script (cmake -P): writes OUTPUT, a C++ source defining the
# std::string_view VARIABLE over the bytes of INPUT, declared in HEADER, so
# that a file of the source tree is built into the program byte for byte.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
set(lines "")
# Sixteen bytes a line.
foreach(begin RANGE 0 ${length} 32)
  string(SUBSTRING "${hex}" ${begin} 32 chunk)
  if(chunk STREQUAL "")
    break()
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1', " chunk "${chunk}")
  string(APPEND lines "    ${chunk}\n")
endforeach()
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
  "// Written at build time from ${name}: edit that file, not this one.\n"
  "#include \"${HEADER}\"\n\n"
  "namespace {\n\nconst char kBytes[] = {\n${lines}    '\\0'};\n\n}  // namespace\n\n"
  "const std::string_view ${VARIABLE}(kBytes, sizeof kBytes - 1);\n")
