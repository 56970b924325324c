# Makes an update folder (descriptor.ini, filelist.ini, store.bin) from a source
# folder with descriptor.ini, filelist.ini and the store's contents, in order
# (the first becomes temp2.cab), given either by
#   store.txt  one line a packed file: a file path, or "diff OLD|NEW" for a patch
#              from OLD to NEW (paths relative to the source folder; # comments)
#   store/     every file in it, in name order.
# Each packed file is compressed with skpack.
# Usage: cmake -DSKPACK=... -DSOURCE=dir -DOUTPUT=dir -P make_update.cmake
file(MAKE_DIRECTORY ${OUTPUT}/packed)
file(COPY_FILE ${SOURCE}/descriptor.ini ${OUTPUT}/descriptor.ini)
file(COPY_FILE ${SOURCE}/filelist.ini ${OUTPUT}/filelist.ini)

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "failed: ${ARGV}")
  endif()
endfunction()

set(items "")
if(EXISTS ${SOURCE}/store.txt)
  file(STRINGS ${SOURCE}/store.txt lines)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^#" AND NOT line STREQUAL "")
      list(APPEND items "${line}")
    endif()
  endforeach()
else()
  file(GLOB names LIST_DIRECTORIES false RELATIVE ${SOURCE} ${SOURCE}/store/*)
  list(SORT names)
  set(items ${names})
endif()

set(packed "")
set(number 2)
foreach(item IN LISTS items)
  set(plain ${OUTPUT}/packed/plain${number})
  if(item MATCHES "^diff (.*)\\|(.*)$")
    run(${SKPACK} diff "${SOURCE}/${CMAKE_MATCH_1}" "${SOURCE}/${CMAKE_MATCH_2}" ${plain})
  else()
    file(COPY_FILE "${SOURCE}/${item}" ${plain})
  endif()
  run(${SKPACK} compress ${plain} ${OUTPUT}/packed/temp${number}.cab)
  list(APPEND packed ${OUTPUT}/packed/temp${number}.cab)
  math(EXPR number "${number} + 1")
endforeach()
run(${SKPACK} store pack ${OUTPUT}/store.bin ${packed})
