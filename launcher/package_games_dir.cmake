# Run by cpack on its staging tree before the package is made: the launcher
# goes from usr/bin to usr/games, as Debian's games policy says.
file(GLOB_RECURSE STAGED_LAUNCHERS LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/bin/cellquest"
  "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/cellquest")
if(NOT STAGED_LAUNCHERS)
  message(FATAL_ERROR "no usr/bin/cellquest below ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(launcher ${STAGED_LAUNCHERS})
  get_filename_component(bin ${launcher} DIRECTORY)
  get_filename_component(usr ${bin} DIRECTORY)
  file(MAKE_DIRECTORY ${usr}/games)
  file(RENAME ${launcher} ${usr}/games/cellquest)
  file(GLOB left ${bin}/*)
  if(NOT left)
    file(REMOVE_RECURSE ${bin})
  endif()
endforeach()
