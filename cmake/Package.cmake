# Installation and the Debian package (cpack -G DEB).
#
# The programs live together in lib/kvnt/, beside the bureau's update key that Vemra and Escalate
# look for in the folder of the running executable; bin/ holds links to the ones people start.
# That folder is not writable for its users, so every program keeps its data in ~/.local/share/kvnt/
# (or KVNT_HOME), and Vemra leaves updates to the package manager.
include(GNUInstallDirs)

set(KVNT_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/kvnt)
set(package_data ${PROJECT_SOURCE_DIR}/data/package)
set(package_build ${PROJECT_BINARY_DIR}/package-files)
set(kvnt_app_id org.kvnt.Vemra)

install(TARGETS Vemra KVNTdbm Escalate kvnt kvnt-bureau kvnt-taxkey RUNTIME DESTINATION ${KVNT_PROGRAM_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/data/update-key.pem DESTINATION ${KVNT_PROGRAM_DIR})

# Escalate is started by Vemra only, from its own folder: no link.
file(MAKE_DIRECTORY ${package_build}/bin)
foreach(program Vemra KVNTdbm kvnt kvnt-bureau kvnt-taxkey)
  file(CREATE_LINK ../${KVNT_PROGRAM_DIR}/${program} ${package_build}/bin/${program} SYMBOLIC)
  install(FILES ${package_build}/bin/${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

string(TIMESTAMP KVNT_RELEASE_DATE "%Y-%m-%d" UTC)  # SOURCE_DATE_EPOCH when set
configure_file(${package_data}/${kvnt_app_id}.metainfo.xml.in ${package_build}/${kvnt_app_id}.metainfo.xml @ONLY)
install(FILES ${package_build}/${kvnt_app_id}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${package_data}/${kvnt_app_id}.desktop DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${package_data}/${kvnt_app_id}.svg DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)

# Manual pages, compressed as Debian keeps them.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(man_pages)
foreach(page kvnt.1 kvnt-bureau.1 KVNTdbm.1)
  add_custom_command(OUTPUT ${package_build}/${page}.gz
                     COMMAND ${GZIP_PROGRAM} -9nc ${package_data}/man/${page} > ${package_build}/${page}.gz
                     DEPENDS ${package_data}/man/${page} VERBATIM)
  list(APPEND man_pages ${package_build}/${page}.gz)
endforeach()
add_custom_target(kvnt_man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvnt)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kvnt")
set(CPACK_PACKAGE_CONTACT "kvnt maintainers <maintainers@kvnt.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "澜州省网络发票 - network invoice client for taxpayers")
set(CPACK_PACKAGE_DESCRIPTION
    "Vemra issues network invoices online (checked by the tax bureau's server) and
offline (with a tax key), prints them onto pre-printed paper with a 2-D code,
voids and reverses them, and keeps daily and monthly lists. kvnt runs the same
transactions from the command line, also in batches from spreadsheets;
kvnt-bureau is a reference bureau server for tests and practice.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The invoice font (宋体 falls back to it) and the windows' font are read at run time, not linked.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-arphic-uming, fonts-wqy-microhei")
# SoftHSM2 is the default PKCS#11 module of the second CA provider; xdg-open opens PDF copies.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "softhsm2, xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
