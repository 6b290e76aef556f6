# cmake -DGZIP=<gzip> -DINPUT=<file> -DOUTPUT=<file.gz> -P gzip_file.cmake
# Compresses INPUT as Debian wants documents and manual pages compressed:
# at the highest level, and without the file's name and time, so that the
# same source always gives the same bytes.
execute_process(COMMAND ${GZIP} -9 -n -c ${INPUT} OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE failed)
if(failed)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "gzip ${INPUT} failed: ${failed}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
