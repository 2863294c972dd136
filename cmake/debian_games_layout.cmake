# Run by CPack after it has installed the game into its staging folder and before it packs it:
# Debian keeps games in /usr/games rather than /usr/bin, so the program moves there. The game
# finds its data from its own folder (../share/ragbox), which is the same from either place.
file(GLOB_RECURSE programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/ragbox")
list(FILTER programs INCLUDE REGEX "/usr/bin/ragbox$")
foreach(program IN LISTS programs)
  get_filename_component(bin "${program}" DIRECTORY)
  get_filename_component(usr "${bin}" DIRECTORY)
  file(MAKE_DIRECTORY "${usr}/games")
  file(RENAME "${program}" "${usr}/games/ragbox")
  file(GLOB left "${bin}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${bin}")
  endif()
endforeach()
