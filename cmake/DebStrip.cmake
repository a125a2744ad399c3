# The package's files are stripped as Debian strips its own: the symbols and
# the debugging information, and the .comment and .note sections (compiler
# identification nobody needs at run time). cpack's install runs CMAKE_STRIP
# with the file as its only argument, so a wrapper adds the options; it is
# set before the folders that install ELF files are added.
set(_ondrik_strip ${CMAKE_BINARY_DIR}/deb-strip)
file(CONFIGURE OUTPUT ${_ondrik_strip} @ONLY CONTENT
"#!/bin/sh
exec '@CMAKE_STRIP@' --remove-section=.comment --remove-section=.note \"$@\"
")
file(CHMOD ${_ondrik_strip} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CMAKE_STRIP ${_ondrik_strip})
