# Run by cpack after the .deb is written (CPACK_POST_BUILD_SCRIPTS): drops
# the directory entry ./opt/ from the package's data archive. dpkg takes a
# directory listed in a package for the package's own and deletes it when
# the package goes and leaves it empty; /opt belongs to the system (the
# preinst creates it where an administrator removed it). Every other entry,
# the control archive and the md5sums stay as cpack made them.
# A failure fails cpack and removes the package.
macro(run)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${work}" RESULT_VARIABLE status
                  ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    file(REMOVE "${deb}")
    message(FATAL_ERROR "${deb}: ${ARGN}: ${errors}")
  endif()
endmacro()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(work "${deb}.opt")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/tree")
  run(ar x "${deb}")
  file(GLOB data RELATIVE "${work}" "${work}/data.tar*")
  file(GLOB control RELATIVE "${work}" "${work}/control.tar*")
  if(data STREQUAL "data.tar.gz")
    set(compress gzip -9n)
  elseif(data STREQUAL "data.tar.xz")
    set(compress xz)
  else()
    file(REMOVE "${deb}")
    message(FATAL_ERROR "${deb}: no data.tar.gz or data.tar.xz in it (${data})")
  endif()
  # Unpacked and packed again from the list of its entries in their order,
  # ./opt/ left out; owners root, modes and dates as they were.
  run(tar -xpf ${data} -C tree)
  execute_process(COMMAND tar -tf ${data} WORKING_DIRECTORY "${work}" OUTPUT_VARIABLE entries
                  RESULT_VARIABLE status)
  string(REPLACE "\n./opt/\n" "\n" entries "${entries}")
  file(WRITE "${work}/entries" "${entries}")
  file(REMOVE "${work}/${data}")
  run(tar -cf data.tar -C tree --format=gnu --no-recursion --owner=root:0 --group=root:0
      --verbatim-files-from -T "${work}/entries")
  run(${compress} data.tar)
  # The members in the order dpkg requires; deterministic (no dates, owners).
  run(ar qcD new.deb debian-binary ${control} ${data})
  execute_process(COMMAND dpkg-deb --contents new.deb WORKING_DIRECTORY "${work}"
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR listing MATCHES " \\./opt/\n" OR NOT listing MATCHES " \\./opt/ondrik/\n")
    file(REMOVE "${deb}")
    message(FATAL_ERROR "${deb}: the package with /opt left out is not as expected: "
                        "${errors}\n${listing}")
  endif()
  file(RENAME "${work}/new.deb" "${deb}")
  file(REMOVE_RECURSE "${work}")
  message(STATUS "${deb}: /opt itself left out of the package")
endforeach()
