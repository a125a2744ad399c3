# The Debian package is compiled and linked with the distribution's flags as
# dpkg-buildflags gives them (CPPFLAGS, CFLAGS, CXXFLAGS, LDFLAGS), all of
# its hardening included: stack protector, fortified functions, format
# checks, full RELRO with immediate binding. They come first on the command
# line, so the build type's own flags (-O3 -DNDEBUG for Release) still
# decide the optimisation. DEB_BUILD_MAINT_OPTIONS and the DEB_*FLAGS_APPEND
# variables of the environment are honoured, as in any Debian build.
find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT DPKG_BUILDFLAGS)
  message(FATAL_ERROR "ONDRIK_DEB_PACKAGE needs dpkg-buildflags (Debian package dpkg-dev)")
endif()
if(DEFINED ENV{DEB_BUILD_MAINT_OPTIONS})
  set(_ondrik_maint_options "$ENV{DEB_BUILD_MAINT_OPTIONS}")
else()
  set(_ondrik_maint_options "hardening=+all")
endif()

function(_ondrik_deb_flag out name)
  # Run from the source folder: the -ffile-prefix-map it adds then maps
  # our sources to "." and the binaries hold no build path.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "DEB_BUILD_MAINT_OPTIONS=${_ondrik_maint_options}"
            ${DPKG_BUILDFLAGS} --get ${name}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE flags ERROR_VARIABLE errors RESULT_VARIABLE status
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-buildflags --get ${name} failed: ${errors}")
  endif()
  set(${out} "${flags}" PARENT_SCOPE)
endfunction()

_ondrik_deb_flag(_ondrik_cppflags CPPFLAGS)
_ondrik_deb_flag(_ondrik_cflags CFLAGS)
_ondrik_deb_flag(_ondrik_cxxflags CXXFLAGS)
_ondrik_deb_flag(_ondrik_ldflags LDFLAGS)
message(STATUS "dpkg-buildflags (${_ondrik_maint_options}): CPPFLAGS ${_ondrik_cppflags}; "
               "CXXFLAGS ${_ondrik_cxxflags}; LDFLAGS ${_ondrik_ldflags}")

# Normal variables over the cache's: every folder added after this sees them,
# and a reconfigure does not append them twice.
set(CMAKE_C_FLAGS "${_ondrik_cppflags} ${_ondrik_cflags} ${CMAKE_C_FLAGS}")
set(CMAKE_CXX_FLAGS "${_ondrik_cppflags} ${_ondrik_cxxflags} ${CMAKE_CXX_FLAGS}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS "${_ondrik_ldflags} ${CMAKE_${kind}_LINKER_FLAGS}")
endforeach()
