# libcups and the scheduler's filter folder as the installed CUPS describes
# them: by pkg-config's cups.pc where there is one (CUPS 2.5 has no other
# way; Debian 13 ships it), else by cups-config (Debian 12 ships no cups.pc).
# Gives qvpdf::libcups, CUPS_SERVERBIN, and QVPDF_LIBCUPS_FOUND_BY, which
# says which of the two was used.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(CUPS QUIET IMPORTED_TARGET cups)
endif()

add_library(qvpdf::libcups INTERFACE IMPORTED)
if(CUPS_FOUND)
  set(QVPDF_LIBCUPS_FOUND_BY pkg-config)
  target_link_libraries(qvpdf::libcups INTERFACE PkgConfig::CUPS)
  pkg_get_variable(CUPS_SERVERBIN cups cups_serverbin)
  set(found "libcups ${CUPS_VERSION} found by pkg-config cups")
else()
  find_program(CUPS_CONFIG cups-config)
  if(NOT CUPS_CONFIG)
    message(FATAL_ERROR "libcups not found: no cups.pc for pkg-config and no cups-config (libcups2-dev)")
  endif()
  set(QVPDF_LIBCUPS_FOUND_BY cups-config)
  execute_process(COMMAND ${CUPS_CONFIG} --libs OUTPUT_VARIABLE CUPS_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CUPS_CONFIG} --cflags OUTPUT_VARIABLE CUPS_CFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CUPS_CONFIG} --api-version OUTPUT_VARIABLE CUPS_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(CUPS_LIBS UNIX_COMMAND "${CUPS_LIBS}")
  separate_arguments(CUPS_CFLAGS UNIX_COMMAND "${CUPS_CFLAGS}")
  target_link_libraries(qvpdf::libcups INTERFACE ${CUPS_LIBS})
  target_compile_options(qvpdf::libcups INTERFACE ${CUPS_CFLAGS})
  set(found "libcups ${CUPS_VERSION} found by ${CUPS_CONFIG}")
endif()

# A cups.pc without the folder (Debian 13's has no variables) leaves it to
# cups-config where there is one, else to where CUPS puts it by default.
if(NOT CUPS_SERVERBIN)
  find_program(CUPS_CONFIG cups-config)
  if(CUPS_CONFIG)
    execute_process(COMMAND ${CUPS_CONFIG} --serverbin OUTPUT_VARIABLE CUPS_SERVERBIN
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
  else()
    set(CUPS_SERVERBIN /usr/lib/cups)
  endif()
endif()
message(STATUS "${found}; filters in ${CUPS_SERVERBIN}")
set(QVPDF_LIBCUPS_FOUND_BY ${QVPDF_LIBCUPS_FOUND_BY} CACHE INTERNAL "How libcups was found")
