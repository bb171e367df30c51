# The Windows download of the command: cpack in the MinGW build (cpack --preset windows) makes
# quillmark-run-<version>-windows-x64.zip of quillmark-run.exe, the licence and a short README.
# The Debian package is made the Debian way (debian/, scripts/package.sh), not here.
set(windows_docs ${PROJECT_BINARY_DIR}/windows-zip)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${windows_docs}/LICENSE.txt NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/cli/windows/README.txt.in ${windows_docs}/README.txt
               @ONLY NEWLINE_STYLE CRLF)
install(FILES ${windows_docs}/LICENSE.txt ${windows_docs}/README.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME quillmark-run)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brenlow Software")
set(CPACK_PACKAGE_FILE_NAME quillmark-run-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON) # unzips into a folder of that name
set(CPACK_STRIP_FILES ON)
include(CPack)
