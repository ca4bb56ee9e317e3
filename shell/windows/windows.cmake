# The component library's Windows build files, included by component/CMakeLists.txt in
# place of shell/resources.cmake: the type library compiled by widl from the IDL, the
# resource script compiled by windres, and the module-definition file that fixes the
# four exports and their ordinals. Sets DD_RESOURCE_SOURCES.
set(_dd_win_dir ${CMAKE_CURRENT_LIST_DIR})
set(_dd_tlb ${CMAKE_CURRENT_BINARY_DIR}/DDCVSK_H60650303.tlb)

# widl resolves importlib("stdole2.tlb") through its library path; wine ships the file.
find_path(DD_STDOLE2_DIR stdole2.tlb
          PATHS /usr/lib/x86_64-linux-gnu/wine/x86_64-windows /usr/lib/i386-linux-gnu/wine/i386-windows
                /usr/lib/wine/x86_64-windows /usr/lib/wine/i386-windows
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT DD_STDOLE2_DIR)
  message(FATAL_ERROR "stdole2.tlb not found (Debian's wine64 package ships it): run scripts/install-deps.sh")
endif()
if(NOT DD_WIDL)
  set(DD_WIDL widl)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_dd_widl_arch --win64)
else()
  set(_dd_widl_arch --win32)
endif()
add_custom_command(
  OUTPUT ${_dd_tlb}
  COMMAND ${DD_WIDL} ${_dd_widl_arch} -I ${_dd_win_dir} -L ${DD_STDOLE2_DIR} -t -o ${_dd_tlb} ${_dd_win_dir}/DDCVSK_H60650303.idl
  DEPENDS ${_dd_win_dir}/DDCVSK_H60650303.idl ${_dd_win_dir}/automation.idl
  COMMENT "Compiling the type library"
  VERBATIM)

set(DD_TLB ${_dd_tlb})
set(DD_RESOURCE_DIR ${PROJECT_SOURCE_DIR}/shell/resources)
configure_file(${_dd_win_dir}/DDCVSK_H60650303.rc.in ${CMAKE_CURRENT_BINARY_DIR}/DDCVSK_H60650303.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/DDCVSK_H60650303.rc PROPERTIES
                            OBJECT_DEPENDS "${_dd_tlb};${DD_RESOURCE_DIR}/icon100.ico;${DD_RESOURCE_DIR}/icon101.ico")

# 32-bit: the entry points are stdcall functions (_DllGetClassObject@12); the .def file
# exports them undecorated, which the linker resolves without a warning when told so.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  cmake_language(DEFER CALL target_link_options DDCVSK_H60650303 PRIVATE -Wl,--enable-stdcall-fixup)
endif()

set(DD_RESOURCE_SOURCES
    ${CMAKE_CURRENT_BINARY_DIR}/DDCVSK_H60650303.rc
    ${_dd_win_dir}/resource_table.cpp
    ${_dd_win_dir}/DDCVSK_H60650303.def)
