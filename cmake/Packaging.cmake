# The Debian package (cpack -G DEB; scripts/package builds it): what cmake --install puts
# under the prefix, with the binaries stripped, the dependencies taken from the shared libraries
# actually linked (dpkg-shlibdeps), and the files Debian wants beside them (DebianExtras.cmake).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME transita)
set(CPACK_PACKAGE_VENDOR Quillon)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The package's own revision: a new package of the same program version counts it up.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "migrate SQL Server databases to Excel 97-2003 workbooks")
# The synopsis is the summary above; cpack indents these lines and turns the empty one into " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Transita copies the tables of a SQL Server database (reached through ODBC)
into an Excel 97-2003 workbook (.xls), one worksheet per table. It shows
the source and the target side by side as trees, migrates whole databases
or single tables under conditions, keeps a task list of the work in
progress, and backs workbooks up as scripts and restores them.

The package holds the program, transita-cli (the same tasks from the
command line), and an ODBC driver through which other programs read and
write .xls workbooks with SQL.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quillon <transita@quillon.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://quillon.example/transita/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# FreeTDS's ODBC driver reaches SQL Server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS tdsodbc)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_TRANSITA_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/data/debian)
# unixODBC's driver manager is where the workbook driver gets registered (odbcinst, run by the
# maintainer scripts).
set(CPACK_DEBIAN_PACKAGE_DEPENDS odbcinst)
# The maintainer scripts register the workbook driver with unixODBC on install and remove the
# registration again when the package is removed or purged.
set(TRANSITA_DRIVER_PATH ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/odbc/libtransita_xlsodbc.so)
set(TRANSITA_DRIVER_DESCRIPTION "Transita Excel 97-2003 workbook driver")
set(TRANSITA_FREETDS_DESCRIPTION "FreeTDS, registered as SQL Server by the transita package")
foreach(script postinst postrm)
  configure_file(${PROJECT_SOURCE_DIR}/data/debian/${script}.in ${CMAKE_BINARY_DIR}/debian/${script} @ONLY
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endforeach()
# FreeTDS installed after the package still becomes "SQL Server": a file trigger on unixODBC's
# driver folder runs the postinst again.
file(WRITE ${CMAKE_BINARY_DIR}/debian/triggers "interest-noawait /usr/${CMAKE_INSTALL_LIBDIR}/odbc\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/debian/postinst ${CMAKE_BINARY_DIR}/debian/postrm
    ${CMAKE_BINARY_DIR}/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianExtras.cmake)
include(CPack)
