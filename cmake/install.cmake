# `cmake --install BUILD --prefix P` (Linux): the tools, the component and what a host
# written elsewhere builds on.
#
#   P/bin      ddhost, ddsim
#   P/libexec/ddhost  ddhost-serve (the web host, which `ddhost serve` runs)
#   P/share/ddhost/web  the web host's page
#   P/lib      DDCVSK_H60650303.so (the component), libddplatform.so, the HART libraries
#   P/include  host/ (the host interfaces), platform/ (the COM stand-in), hart/
#   P/lib/cmake/ddcomponent  find_package(ddcomponent CONFIG): ddcomponent::platform (the
#              platform library), ddcomponent::hostapi (the host interfaces, with the
#              platform) and ddcomponent_LIBRARY (the installed component's path)
#   P/lib/cmake/hart         find_package(hart CONFIG): hart::codec, hart::link (hart/)
#
# Installed tools find libddplatform.so and the component in ../lib beside their own
# folder (their RPATH, and hostkit::DefaultComponentLibrary); the component finds the
# platform library beside itself.
include(CMakePackageConfigHelpers)

set_target_properties(ddhost ddsim PROPERTIES INSTALL_RPATH "$ORIGIN/${DD_LIBDIR_FROM_BINDIR}")
set_target_properties(DDCVSK_H60650303 PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ddhost ddsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
if(TARGET ddhost-serve)
  set_target_properties(ddhost-serve PROPERTIES INSTALL_RPATH "$ORIGIN/${DD_LIBDIR_FROM_HELPERDIR}")
  install(TARGETS ddhost-serve RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/ddhost COMPONENT tools)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/tools/serve/web/ DESTINATION ${CMAKE_INSTALL_DATADIR}/ddhost/web COMPONENT tools)
endif()
install(TARGETS DDCVSK_H60650303 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT component)

set_target_properties(ddplatform PROPERTIES EXPORT_NAME platform)
install(TARGETS ddplatform hostapi EXPORT ddcomponentTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT component)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/host/include/host ${PROJECT_SOURCE_DIR}/platform/include/platform
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT component)
set(DD_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ddcomponent)
install(EXPORT ddcomponentTargets NAMESPACE ddcomponent:: DESTINATION ${DD_CMAKE_DIR} COMPONENT component)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ddcomponentConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/ddcomponentConfig.cmake
                              INSTALL_DESTINATION ${DD_CMAKE_DIR} PATH_VARS CMAKE_INSTALL_LIBDIR)
install(FILES ${CMAKE_BINARY_DIR}/ddcomponentConfig.cmake DESTINATION ${DD_CMAKE_DIR} COMPONENT component)
