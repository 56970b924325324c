# Makes an update folder (descriptor.ini, filelist.ini, store.bin) with skpack
# build from a source folder holding the old and new installation trees (old/,
# new/), their layout (layout.txt) and the templates of the descriptor
# (descriptor.ini) and the file list (filelist-template.ini).
# Usage: cmake -DSKPACK=... -DSOURCE=dir -DOUTPUT=dir -P make_update.cmake
execute_process(
  COMMAND ${SKPACK} build --old ${SOURCE}/old --new ${SOURCE}/new --layout ${SOURCE}/layout.txt
          --descriptor-template ${SOURCE}/descriptor.ini
          --filelist-template ${SOURCE}/filelist-template.ini -o ${OUTPUT}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "skpack build of ${SOURCE} failed")
endif()
