# The Debian package: `cmake --build build --target package` makes tarvel_<version>_amd64.deb
# with CPack's DEB generator. Dependencies come from dpkg-shlibdeps.
include(GNUInstallDirs)

install(TARGETS tarvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The program that runs applets, beside its web-view module and helper; the command in bin/
# finds it relative to itself.
install(TARGETS tarvel_host RUNTIME DESTINATION lib/tarvel)
# Harkwell comes with the desktop backend: the program, its manual page and its menu entry.
if(TARGET harkwell)
  install(TARGETS harkwell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/harkwell.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME org.tarvel.Harkwell.desktop)
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        USE_SOURCE_PERMISSIONS)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Debian wants manual pages and changelogs compressed with gzip -9n (no name, no time stamp,
# so the package builds the same each time).
find_program(GZIP_PROGRAM gzip REQUIRED)
set(tarvel_compressed)
function(tarvel_gzip source target)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/${target}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
                     COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${CMAKE_BINARY_DIR}/packaging/${target}
                     DEPENDS ${source} VERBATIM)
  set(tarvel_compressed ${tarvel_compressed} ${CMAKE_BINARY_DIR}/packaging/${target} PARENT_SCOPE)
endfunction()
tarvel_gzip(${CMAKE_SOURCE_DIR}/packaging/tarvel.1 tarvel.1.gz)
tarvel_gzip(${CMAKE_SOURCE_DIR}/packaging/changelog changelog.gz)
if(TARGET harkwell)
  tarvel_gzip(${CMAKE_SOURCE_DIR}/packaging/harkwell.1 harkwell.1.gz)
endif()
add_custom_target(tarvel_package_files ALL DEPENDS ${tarvel_compressed})
install(FILES ${CMAKE_BINARY_DIR}/packaging/tarvel.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
if(TARGET harkwell)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/harkwell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
install(FILES ${CMAKE_BINARY_DIR}/packaging/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tarvel developers <tarvel@tarvel.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scriptable menu-bar applet host")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarvel runs applets: folders named Name.app that hold one Lua script. It\n\
shows the applet's tray item and menus (StatusNotifierItem or XEmbed), runs\n\
the script's handlers on launch, timers, clicks, menu choices and finished\n\
external commands, and offers the script text, regular-expression, list,\n\
number and storage utilities. Applets can be checked before they run and\n\
driven headless for tests.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR OFF)
include(CPack)
