# Turns the STRINGTABLE of an .rc file into the host backend's table.
# Usage: cmake -DINPUT=strings.rc -DOUTPUT=string_table.cpp -P string_table.cmake
file(STRINGS ${INPUT} lines)
set(entries "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*([0-9]+)[ \t]*,[ \t]*\"(.*)\"[ \t]*$")
    set(text "${CMAKE_MATCH_2}")
    # An .rc text doubles a quote to write one; C++ escapes it.
    string(REPLACE "\"\"" "\\\"" text "${text}")
    string(APPEND entries "    {${CMAKE_MATCH_1}, \"${text}\"},\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}.tmp "// Generated from ${INPUT}; do not edit.\n#include \"platform/host/string_table.h\"\n\nconst HostString kHostStrings[] = {\n${entries}};\nconst int kHostStringCount = sizeof kHostStrings / sizeof kHostStrings[0];\n")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
