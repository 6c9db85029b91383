# Run by CPack on the staged files before the package is made: the
# programs lose the .comment and .note sections (the compiler's name and
# version), as Debian's own packaging tools strip them.
file(GLOB programs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/bin/*")
foreach(program IN LISTS programs)
  if(NOT IS_SYMLINK "${program}")
    execute_process(
      COMMAND "${CPACK_TOLVANE_OBJCOPY}" --remove-section=.comment --remove-section=.note "${program}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
