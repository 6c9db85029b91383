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

# Each program carries a version resource (shown in Explorer's Properties)
# and a manifest: long paths where Windows allows them, no elevation.
string(REPLACE "." "," version_commas "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
foreach(program tolvane tolvane-os2 tolvane-msgview)
  set(TOLVANE_RC_PROGRAM ${program})
  set(TOLVANE_RC_VERSION 1.00)
  set(TOLVANE_RC_VERSION_COMMAS ${version_commas})
  set(TOLVANE_RC_VERSION_DOTS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.0.0")
  if(program STREQUAL "tolvane-msgview")
    set(TOLVANE_RC_DESCRIPTION "Tolvane message viewer: shows stored netmail messages")
  elseif(program STREQUAL "tolvane-os2")
    set(TOLVANE_RC_DESCRIPTION "Tolvane registration expiry, OS/2 host profile")
  else()
    set(TOLVANE_RC_DESCRIPTION "Tolvane registration expiry, DOS host profile")
  endif()
  set(TOLVANE_RC_MANIFEST ${CMAKE_BINARY_DIR}/${program}.manifest)
  configure_file(cmake/windows-program.manifest.in ${TOLVANE_RC_MANIFEST} @ONLY)
  configure_file(cmake/windows-program.rc.in ${CMAKE_BINARY_DIR}/${program}.rc @ONLY)
  target_sources(${program} PRIVATE ${CMAKE_BINARY_DIR}/${program}.rc)
endforeach()

# The texts for Notepad, with Windows line ends.
set(windows_texts)
foreach(text README.md doc/copyright doc/changelog)
  get_filename_component(name ${text} NAME)
  if(name STREQUAL "copyright")
    set(name COPYRIGHT.txt)
  elseif(name STREQUAL "changelog")
    set(name changelog.txt)
  endif()
  set(out ${CMAKE_BINARY_DIR}/zip-texts/${name})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/zip-texts
    COMMAND sed "s/\\r*$/\\r/" ${CMAKE_SOURCE_DIR}/${text} > ${out}
    DEPENDS ${text} VERBATIM)
  list(APPEND windows_texts ${out})
endforeach()
add_custom_target(windows_texts ALL DEPENDS ${windows_texts})

# Everything at the top of the zip: a sysop unpacks it into a folder of
# its own and runs the programs from there or from the BBS folder.
install(TARGETS tolvane tolvane-os2 tolvane-msgview RUNTIME DESTINATION .)
install(FILES ${windows_texts} DESTINATION .)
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
