# What `cmake --install` and `cpack -G DEB` put where: the shared library with its SONAME, the
# public headers under include/rarazo/ (the include paths of the source tree, folders kept), a CMake
# package (find_package(Rarazo) -> Rarazo::rarazo), a pkg-config file, the command-line host, the
# demo scenes and the example host's sources; the Python module's rule is in python/.
#
# The engine carries no data files of its own to find at run time: the sky models' tables and the
# Sobol matrices are compiled in, and the render stamp's font is Debian's (fonts-dejavu-core, a
# dependency of the package). The programs find the library relative to themselves (RPATH
# $ORIGIN), so an install under any prefix runs where it lies.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(cmake/PublicHeaders.cmake)

set(RARAZO_INCLUDE_DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rarazo)
set(RARAZO_CMAKE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Rarazo)
set(RARAZO_SHARE_DESTINATION ${CMAKE_INSTALL_DATADIR}/rarazo)

# A 0.x library promises nothing across minor versions, so the SONAME carries major.minor.
set_target_properties(rarazo PROPERTIES VERSION ${PROJECT_VERSION}
                      SOVERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR})
file(RELATIVE_PATH _lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(rarazo_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${_lib_from_bin}")

install(TARGETS rarazo EXPORT RarazoTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${RARAZO_INCLUDE_DESTINATION})
install(TARGETS rarazo_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(_header ${RARAZO_PUBLIC_HEADERS})
    get_filename_component(_dir ${_header} DIRECTORY)
    install(FILES ${_header} DESTINATION ${RARAZO_INCLUDE_DESTINATION}/${_dir})
endforeach()

install(EXPORT RarazoTargets NAMESPACE Rarazo:: DESTINATION ${RARAZO_CMAKE_DESTINATION})
configure_package_config_file(cmake/RarazoConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/package/RarazoConfig.cmake
                              INSTALL_DESTINATION ${RARAZO_CMAKE_DESTINATION})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/RarazoConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/RarazoConfig.cmake
              ${CMAKE_BINARY_DIR}/package/RarazoConfigVersion.cmake
        DESTINATION ${RARAZO_CMAKE_DESTINATION})
# pkg-config's paths are relative to the .pc file, so the file is right under any prefix.
file(RELATIVE_PATH _prefix_from_pc ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/rarazo.pc.in ${CMAKE_BINARY_DIR}/package/rarazo.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/rarazo.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(DIRECTORY scenes/ DESTINATION ${RARAZO_SHARE_DESTINATION}/scenes
        PATTERN "generate.py" EXCLUDE)
set(RARAZO_DOC_DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/rarazo)
install(DIRECTORY examples/ DESTINATION ${RARAZO_DOC_DESTINATION}/examples)
install(FILES README.md DESTINATION ${RARAZO_DOC_DESTINATION})

# cpack -G DEB: one package with the library, the headers, the programs and the Python module.
# dpkg-shlibdeps finds the libraries' packages (Embree, OpenEXR, FreeType...); the rest is named.
set(CPACK_PACKAGE_NAME rarazo)
set(CPACK_PACKAGE_VENDOR "Rarazo")
set(CPACK_PACKAGE_CONTACT "Rarazo developers <rarazo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Physically based CPU rendering engine, its command line and Python module")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Stripped, as Debian ships programs; the build tree keeps the debug information.
set(CPACK_STRIP_FILES ON)
# A shlibs file and the ldconfig trigger, so that the loader knows the library once installed.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
if(RARAZO_PYTHON_PACKAGE_DEPENDS)
    string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", ${RARAZO_PYTHON_PACKAGE_DEPENDS}")
endif()
include(CPack)
