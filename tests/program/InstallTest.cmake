# Installs the build into a temporary prefix and runs a host lookup from
# there, headless: the installed program folder must work on its own.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -P InstallTest.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/windows)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "install failed: ${errors}")
endif()
foreach(file Ondrik ondrik-user libYarvel.so libxbase.so libplatform.so Data/Yarvel.dbf Data/Yarvel.cdx)
  if(NOT EXISTS ${WORK_DIR}/prefix/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
if(EXISTS ${WORK_DIR}/prefix/Data/Ondrik.dat)
  message(FATAL_ERROR "an output data file was installed")
endif()
# Without a display, with a Windows directory of its own.
execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
                        WINDIR=${WORK_DIR}/windows LC_ALL=C
                        ${WORK_DIR}/prefix/Ondrik /VIN=1FTTF18A55A123456
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Ondrik exited with ${status}: ${err}")
endif()
file(READ ${WORK_DIR}/prefix/Data/Ondrik.dat data)
# Compared as bytes: reading text drops the carriage returns.
file(READ ${WORK_DIR}/prefix/Data/Ondrik.dat bytes HEX)
string(HEX "[VehicleProperties]\r\nModelYear=2005\r\nMake=Ford\r\n" expected)
string(FIND "${bytes}" "${expected}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "unexpected Ondrik.dat: ${data}")
endif()

# The launcher runs a copy of its own in the user's folder: Ondrik.dat lands
# there, the installed folder is left as it was, and a changed installed file
# is copied again on the next start.
file(REMOVE ${WORK_DIR}/prefix/Data/Ondrik.dat)
set(user ${WORK_DIR}/user)
function(run_launcher)
  execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
                          WINDIR=${WORK_DIR}/windows LC_ALL=C ONDRIK_USER_DIR=${user}
                          ${WORK_DIR}/prefix/ondrik-user /VIN=1FTTF18A55A123456
                  RESULT_VARIABLE status ERROR_VARIABLE err TIMEOUT 60)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "ondrik-user exited with ${status}: ${err}")
  endif()
endfunction()
run_launcher()
file(READ ${user}/Data/Ondrik.dat bytes HEX)
string(FIND "${bytes}" "${expected}" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "unexpected Ondrik.dat in the user's folder")
endif()
if(EXISTS ${WORK_DIR}/prefix/Data/Ondrik.dat OR NOT IS_SYMLINK ${user}/Data/Yarvel.dbf)
  message(FATAL_ERROR "the user's run wrote into the installed folder or copied its tables")
endif()
execute_process(COMMAND touch -d 2020-01-01 ${WORK_DIR}/prefix/OndrikLogo.jpg)
run_launcher()
file(TIMESTAMP ${user}/OndrikLogo.jpg copied "%Y" UTC)
if(NOT copied STREQUAL "2020")
  message(FATAL_ERROR "a changed installed file was not copied again")
endif()

# Several starts at once on a user's folder that has no copy yet (a host's
# lookups right after an upgrade): each one refreshes the copy, and none may
# find a file or a table link half made or taken away (the engine opens every
# table at its start). execute_process runs its commands side by side.
set(together ${WORK_DIR}/together)
set(starts)
foreach(i RANGE 1 6)
  list(APPEND starts COMMAND env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
                             WINDIR=${WORK_DIR}/windows LC_ALL=C ONDRIK_USER_DIR=${together}
                             ${WORK_DIR}/prefix/ondrik-user /VIN=1FTTF18A55A123456)
endforeach()
execute_process(${starts} RESULTS_VARIABLE statuses OUTPUT_QUIET ERROR_VARIABLE err TIMEOUT 120)
if(NOT statuses STREQUAL "0;0;0;0;0;0" OR err MATCHES "YARVEL.DLL Error|cp: |mv: |ln: ")
  message(FATAL_ERROR "starts at once failed (${statuses}): ${err}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
