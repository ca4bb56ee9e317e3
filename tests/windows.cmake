# The Windows build of the tests (included by tests/CMakeLists.txt under WIN32):
# component_tests.exe, the test files that drive the component through the host kit with
# the system's own COM types (BSTR, VARIANT, error objects) and need nothing POSIX, and the
# HART tests that need no pseudo-terminal: the codec, and HART-IP (the client, the
# server's conformance, the conventions) over Winsock against the device side of
# hart::link. The other test files (ddhost, the serial line over a pseudo-terminal, the
# platform's own registry and loader, fault sweeps) stay Linux-only, and so does
# provider_test.cpp: it counts the strings the platform's own allocator holds
# (SysStringCount), which the system's allocator does not offer. scripts/test-windows.sh
# runs it under wine; the HART tools themselves (ddhost.exe online, ddsim.exe) are checked
# there against each other and against their Linux builds.
#
# GoogleTest and GoogleMock are built here from Debian's sources (package googletest),
# with the cross compiler: the build machine's libraries are for Linux.
set(DD_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows build")
if(NOT EXISTS ${DD_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "${DD_GOOGLETEST_SOURCE} is missing: run scripts/install-deps.sh (package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
# GoogleTest is not held to this project's warning flags.
set_property(DIRECTORY PROPERTY COMPILE_OPTIONS "")
set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
add_subdirectory(${DD_GOOGLETEST_SOURCE} ${CMAKE_CURRENT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
unset(CMAKE_COMPILE_WARNING_AS_ERROR)

set(DD_WINDOWS_TESTS
  binary_shift command_layout commands condition identity_variables item_arrays menus
  methods output_variables process_variables relations resolve system_variables
  validity_table variable_writer hart_codec hart_conventions hart_link hart_publish)
list(TRANSFORM DD_WINDOWS_TESTS APPEND _test.cpp)
add_executable(component_tests ${DD_WINDOWS_TESTS})
target_compile_options(component_tests PRIVATE -Wall -Wextra)
target_link_libraries(component_tests PRIVATE ddcomponent ddsession hostkit hart::link ddplatform gtest gtest_main gmock)
target_compile_definitions(component_tests PRIVATE DD_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
