# Where CUPS finds the filter and the PPD, and the Debian package.

# CUPS's own folder for filters, relative to /usr so that the install prefix
# (and DESTDIR) apply to it.
# (CUPS_SERVERBIN: cmake/libcups.cmake)
string(REGEX REPLACE "^/usr/" "" CUPS_SERVERBIN_RELATIVE "${CUPS_SERVERBIN}")
set(QVPDF_FILTER_DIR "${CUPS_SERVERBIN_RELATIVE}/filter" CACHE STRING "Filter folder, relative to the prefix")
# cups-driverd lists the PPDs under its data folder's model/.
set(QVPDF_PPD_DIR "share/cups/model/qvpdf" CACHE STRING "PPD folder, relative to the prefix")

# cupsd refuses a filter that is group- or world-writable.
install(TARGETS qvpdf RUNTIME DESTINATION ${QVPDF_FILTER_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The backend the scheduler runs as root (no permissions for others), so
# that it can start the real backends that the scheduler runs as root
# itself; it starts every other as the scheduler's user.
set(QVPDF_BACKEND_DIR "${CUPS_SERVERBIN_RELATIVE}/backend" CACHE STRING "Backend folder, relative to the prefix")
install(TARGETS qvpdf_backend_program RUNTIME DESTINATION ${QVPDF_BACKEND_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
# The backend's counter of raw PDFs, beside the filter; the backend runs it
# as the scheduler's user.
install(TARGETS qvpdf_raw_count_program RUNTIME DESTINATION ${QVPDF_FILTER_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(FILES packaging/qvpdf.lintian-overrides DESTINATION share/lintian/overrides RENAME qvpdf
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
install(FILES ppd/qvpdf.ppd DESTINATION ${QVPDF_PPD_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# Debian's cups package moves existing queues to a new release's PPD when
# this file changes (a trigger on its folder); generated, so that every
# release's file is a new one.
configure_file(packaging/qvpdf.ppd-updater.in ${CMAKE_CURRENT_BINARY_DIR}/qvpdf.ppd-updater @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qvpdf.ppd-updater DESTINATION share/cups/ppd-updaters
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The count budget's folder and lock file, made at each boot and on each
# installation, and given back to lp should a run by root have left it root's.
install(FILES packaging/qvpdf.tmpfiles DESTINATION lib/tmpfiles.d RENAME qvpdf.conf
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/qvpdf.8.gz
                   COMMAND ${GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/man/qvpdf.8 > ${CMAKE_CURRENT_BINARY_DIR}/qvpdf.8.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/man/qvpdf.8)
add_custom_target(man_page ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/qvpdf.8.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/qvpdf.8.gz DESTINATION share/man/man8)
# A native package's changelog, as Debian keeps it.
add_custom_command(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                   COMMAND ${GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/changelog > ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(changelog ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
install(FILES README.md packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION share/doc/qvpdf)
# The README's guides, where its links find them.
install(FILES doc/accounting.md doc/secure-print.md DESTINATION share/doc/qvpdf/doc)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qvpdf)
set(CPACK_PACKAGE_VENDOR "The qvpdf developers")
# Who answers for the package. The default is the project's generic
# address (the .invalid domain: the project runs no mail of its own); a site
# that builds its own packages names itself here.
set(QVPDF_MAINTAINER "The qvpdf developers <qvpdf@packages.invalid>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_CONTACT "${QVPDF_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CUPS filter for office printers with finishing units")
# CPack puts the summary first and indents these lines itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Frames PDF print jobs with a PJL job header and an XML print job ticket
built from the job's options and the printer's PPD, for printers with a
stapler, hole punch, booklet maker, offset stacker and secure hold, and
reports the pages each job prints to the scheduler's page accounting.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# dpkg-shlibdeps names every library the filter links: libcups, libqpdf and
# the C and C++ runtimes.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_ENHANCES "cups")
# The renderer that counts a document the filter cannot read clean; without
# it such a document counts as what is known of it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ghostscript")
set(CPACK_STRIP_FILES ON)
# Record and move the paper type of queues made before 1.1.0 (see
# packaging/preinst and packaging/postinst).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/preinst ${PROJECT_SOURCE_DIR}/packaging/postinst
  ${PROJECT_SOURCE_DIR}/packaging/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
