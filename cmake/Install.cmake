# Install rules by component, and the Debian packages CPack makes of them:
#
#   runtime  libemffilter0      the module, the utility library and libemfhost
#   dev      libemffilter-dev   headers, development links, pkg-config and CMake files, guides
#   tool     emfhost            the command-line host, its manual page, the Python package
#
# Every package carries the copyright file (from LICENSE) and a changelog
# in its own doc folder.  cmake --install without --component installs all.

# Who answers for the packages, as the control files and the changelog
# name them: packaging/maintainer is the one place it is kept
# (-DEMF_MAINTAINER=... overrides it for a distribution's own build).
if(NOT EMF_MAINTAINER)
  file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/maintainer EMF_MAINTAINER LIMIT_COUNT 1)
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/packaging/maintainer ${CMAKE_SOURCE_DIR}/LICENSE)

get_target_property(EMF_SOVERSION emffilter SOVERSION)
set(EMF_PKG_RUNTIME libemffilter${EMF_SOVERSION})
set(EMF_PKG_DEV libemffilter-dev)
set(EMF_PKG_TOOL emfhost)

# ---- runtime ----
install(TARGETS emffilter qlutil emfhost_capi EXPORT emffilterTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
                NAMELINK_COMPONENT dev)

# ---- dev ----
install(TARGETS emffilter_headers EXPORT emffilterTargets)
install(DIRECTORY include/emffilter DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(FILES qlutil/qlutil.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/emffilter COMPONENT dev)
install(FILES host/include/emfhost/emfhost.h host/include/emfhost/emfhost.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/emfhost COMPONENT dev)
install(EXPORT emffilterTargets NAMESPACE emffilter:: COMPONENT dev
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/emffilter)
include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/emffilterConfig.cmake.in
  ${CMAKE_BINARY_DIR}/emffilterConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/emffilter)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/emffilterConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/emffilterConfig.cmake ${CMAKE_BINARY_DIR}/emffilterConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/emffilter COMPONENT dev)
# The .pc files find their prefix from where they lie, so a package can move.
file(RELATIVE_PATH EMF_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(cmake/emffilter.pc.in ${CMAKE_BINARY_DIR}/emffilter.pc @ONLY)
configure_file(cmake/emfhost.pc.in ${CMAKE_BINARY_DIR}/emfhost.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/emffilter.pc ${CMAKE_BINARY_DIR}/emfhost.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
set(EMF_DOC_DEV ${CMAKE_INSTALL_DATAROOTDIR}/doc/${EMF_PKG_DEV})
install(FILES docs/guide.md docs/output-reference.md DESTINATION ${EMF_DOC_DEV} COMPONENT dev)
install(FILES examples/minimal_host.c examples/render_svg.c examples/render.cpp examples/render.py
              examples/CMakeLists.txt
        DESTINATION ${EMF_DOC_DEV}/examples COMPONENT dev)

# ---- tool ----
install(TARGETS emfhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(PROGRAMS scripts/convert-many.sh DESTINATION ${CMAKE_INSTALL_BINDIR}
        RENAME emfhost-convert-many COMPONENT tool)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${EMF_PKG_TOOL} COMPONENT tool)

# ---- what every package carries: copyright, changelog; the compressed manual page ----
# The copyright file in the machine-readable format, its licence text
# taken from LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE EMF_LICENSE_TEXT)
string(REGEX REPLACE "^MIT License\n+" "" EMF_LICENSE_TEXT "${EMF_LICENSE_TEXT}")
string(REGEX REPLACE "^Copyright[^\n]*\n+" "" EMF_LICENSE_TEXT "${EMF_LICENSE_TEXT}")
string(STRIP "${EMF_LICENSE_TEXT}" EMF_LICENSE_TEXT)
string(REGEX REPLACE "\n\n" "\n.\n" EMF_LICENSE_TEXT "${EMF_LICENSE_TEXT}")
string(REGEX REPLACE "\n" "\n " EMF_LICENSE_TEXT " ${EMF_LICENSE_TEXT}")
configure_file(packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)
# The changelog's date is the build's (or $SOURCE_DATE_EPOCH's, for a
# reproducible package).
string(TIMESTAMP EMF_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
set(EMF_GZIPPED ${CMAKE_BINARY_DIR}/packaging/changelog.gz ${CMAKE_BINARY_DIR}/packaging/emfhost.1.gz)
add_custom_command(OUTPUT ${EMF_GZIPPED}
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/packaging/changelog.gz
  COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/docs/emfhost.1 > ${CMAKE_BINARY_DIR}/packaging/emfhost.1.gz
  DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog ${CMAKE_SOURCE_DIR}/docs/emfhost.1 VERBATIM)
add_custom_target(emf_packaging_files ALL DEPENDS ${EMF_GZIPPED})
install(FILES ${CMAKE_BINARY_DIR}/packaging/emfhost.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT tool)
foreach(component runtime dev tool)
  string(TOUPPER ${component} c)
  install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${EMF_PKG_${c}} COMPONENT ${component})
endforeach()

# ---- the Debian packages ----
set(CPACK_PACKAGE_NAME emffilter)
set(CPACK_PACKAGE_VENDOR "emffilter developers")
set(CPACK_PACKAGE_CONTACT "${EMF_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${EMF_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tool)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# emfhost needs libqlutil from the runtime package, whose dependency the
# component's Depends gives: dpkg-shlibdeps (run in the tool's staging
# folder) is only told where the library lies.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../runtime${CMAKE_INSTALL_FULL_LIBDIR})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${EMF_PKG_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON) # only the runtime package has libraries
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${EMF_PKG_DEV})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${EMF_PKG_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_TOOL_PACKAGE_SUGGESTS "parallel, rsync, python3")
# render to PNG and PDF loads librsvg when first asked (host/raster.cpp), which
# the shared-library dependencies cannot see.
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS "librsvg2-2")
# ldconfig runs through the trigger, not from maintainer scripts.
file(WRITE ${CMAKE_BINARY_DIR}/packaging/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
cpack_add_component(runtime DISPLAY_NAME "${EMF_PKG_RUNTIME}"
  DESCRIPTION "Enhanced-metafile stream filter module, runtime libraries
The filter module reads Windows Enhanced Metafiles for a document-processing
host and hands it the picture as a stream of graphic commands. This package
holds the module, the utility library it calls, and libemfhost, which
renders Enhanced Metafiles to SVG through the module.")
cpack_add_component(dev DISPLAY_NAME "${EMF_PKG_DEV}" DEPENDS runtime
  DESCRIPTION "Enhanced-metafile stream filter module, development files
Headers, development links, pkg-config and CMake package files for hosts of
the enhanced-metafile filter module and for programs that render with
libemfhost (C, and a header-only C++ wrapper), with the integration guide,
the output reference and the examples.")
cpack_add_component(tool DISPLAY_NAME "${EMF_PKG_TOOL}" DEPENDS runtime
  DESCRIPTION "Reference host of the enhanced-metafile stream filter module
emfhost loads the filter module and turns what it reads from a Windows
Enhanced Metafile into an SVG picture, a page with the picture beside its
call trace, the call trace itself or a summary of the file. The Python
package emffilter renders them from Python through libemfhost.")
