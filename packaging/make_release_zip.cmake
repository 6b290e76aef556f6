# cmake -DPLUGIN=<dll> -DUSER_GUIDE=<md> -DLICENCE=<txt> -DSTAGING=<dir> -DZIP=<zip>
#       -P make_release_zip.cmake
# Copies the three files under their release names into a clean staging
# folder and zips them from there, so that they sit at the top of the archive.
foreach(input PLUGIN USER_GUIDE LICENCE STAGING ZIP)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "make_release_zip: ${input} is not given")
  endif()
endforeach()

set(entries KVZBase64Plugin.dll USER.md LICENSE.txt)
set(sources ${PLUGIN} ${USER_GUIDE} ${LICENCE})

file(REMOVE_RECURSE ${STAGING})
file(MAKE_DIRECTORY ${STAGING})
foreach(entry source IN ZIP_LISTS entries sources)
  file(COPY_FILE ${source} ${STAGING}/${entry})
endforeach()

file(REMOVE ${ZIP})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${entries}
  WORKING_DIRECTORY ${STAGING}
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "make_release_zip: cannot write ${ZIP}")
endif()
