# The Debian package: cpack --preset default (or cpack -G DEB in the build folder) makes
# quillmark_<version>_amd64.deb of everything installed. Depends: the packages of the shared
# libraries the programs use, as dpkg-shlibdeps finds them, and what is reached at run time only:
# the ODBC driver and the mail hand-off of crash reports.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmark)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Brenlow Software")
set(CPACK_PACKAGE_CONTACT "Brenlow Software")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Rewrites a UTF-16 column of a SQL Server table as ANSI text")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "For every row of a table it reads a key column and a UTF-16 source column and\nwrites the text, one byte of the system's ANSI code page per code unit, into a\ntarget column, through unixODBC and FreeTDS's driver.")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tdsodbc, xdg-utils")
# The window is laid out in Tahoma, which it takes from Wine's fonts when they are there.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-wine)
set(CPACK_STRIP_FILES OFF)
include(CPack)
