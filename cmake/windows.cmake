# The Windows console build (cross-built with MinGW-w64, see
# cmake/mingw-w64-x86_64.cmake): the programs and a zip to unpack anywhere.
# Included from the top-level CMakeLists.txt when WIN32.

# The manual as plain text with Windows line ends, for Notepad; made only
# where groff is there to render it. tolvane.txt is the Windows manual of
# its own (the Task Scheduler, Windows' locks, DOSBox), not the Linux page.
find_program(TOLVANE_GROFF groff)
set(manual_texts)
if(TOLVANE_GROFF)
  foreach(page tolvane tolvane-msgview)
    set(txt ${CMAKE_BINARY_DIR}/${page}.txt)
    set(source doc/${page}.1)
    if(page STREQUAL "tolvane")
      set(source doc/tolvane-windows.1)
    endif()
    add_custom_command(OUTPUT ${txt}
      COMMAND ${TOLVANE_GROFF} -man -Tascii -P-c -P-b -P-u ${CMAKE_SOURCE_DIR}/${source}
              | sed "s/$/\\r/" > ${txt}
      DEPENDS ${source} VERBATIM)
    list(APPEND manual_texts ${txt})
  endforeach()
  add_custom_target(manual_texts ALL DEPENDS ${manual_texts})
else()
  message(STATUS "groff not found: the zip holds no manual")
endif()

# Everything at the top of the zip: a sysop unpacks it into a folder of
# its own and runs the programs from there or from the BBS folder.
install(TARGETS tolvane tolvane-os2 tolvane-msgview RUNTIME DESTINATION .)
install(FILES README.md DESTINATION .)
install(FILES ${CMAKE_SOURCE_DIR}/doc/copyright DESTINATION . RENAME COPYRIGHT.txt)
if(manual_texts)
  install(FILES ${manual_texts} DESTINATION .)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VERSION 1.00)
set(CPACK_PACKAGE_FILE_NAME tolvane-1.00-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
