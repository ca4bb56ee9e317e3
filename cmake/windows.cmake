# Settings of the Windows cross build (presets windows-x64 and windows-x86), included
# by the top-level CMakeLists.txt when the target system is Windows.
#
# Every program and the component link the C and C++ run-time libraries statically, so
# that they need nothing but the system's DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE)
# GCC 12 reports false positives when optimising moves of std::optional (the Linux
# builds that run the warnings at full strength are not optimised).
add_compile_options(-Wno-maybe-uninitialized)

# The tools' header-only libraries come from the build machine's Debian packages. Their
# CMake packages describe the build machine, so the cross build declares the targets
# itself, over a folder that holds only those headers (never the build machine's
# /usr/include as a whole).
set(DD_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${DD_HOST_HEADERS})
foreach(dir CLI nlohmann fmt)
  if(NOT EXISTS /usr/include/${dir})
    message(FATAL_ERROR "/usr/include/${dir} is missing: run scripts/install-deps.sh")
  endif()
  if(NOT EXISTS ${DD_HOST_HEADERS}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${DD_HOST_HEADERS}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${DD_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${DD_HOST_HEADERS})
add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt SYSTEM INTERFACE ${DD_HOST_HEADERS})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY=1)
# find_package() of the tools then finds these targets through empty package files.
foreach(package CLI11 nlohmann_json fmt)
  file(WRITE ${CMAKE_BINARY_DIR}/host-packages/${package}Config.cmake "# declared by cmake/windows.cmake\n")
  set(${package}_DIR ${CMAKE_BINARY_DIR}/host-packages CACHE PATH "" FORCE)
endforeach()
