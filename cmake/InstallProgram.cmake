# quillmark_install_program(TARGET): one line installs a program of the package (from a folder
# added before tests/, whose package checks take the list of programs from here).
# A program that links the crash reporter checks its own file at start against the checksum
# stamped in after linking; installing copies the file and may strip it (install/strip), so the
# installed file is stamped again, after any strip.
function(quillmark_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(stamped "$<IN_LIST:crashreport,$<TARGET_PROPERTY:${target},LINK_LIBRARIES>>")
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>")
  install(CODE "if(${stamped})
    execute_process(COMMAND \"$<TARGET_FILE:quillmark-stamp>\" \"${installed}\" COMMAND_ERROR_IS_FATAL ANY)
  endif()")
  set_property(GLOBAL APPEND PROPERTY QUILLMARK_PACKAGE_PROGRAMS ${target})
endfunction()
