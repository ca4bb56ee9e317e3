# The tools, in layers whose includes run one way (downwards), as the component's do:
#
#   tools/ddhost, tools/serve  the front ends, side by side: the command line; the web host
#   tools/ddsim                above tools/online
#   tools/online, tools/views  the HART conversation and workbench; the views the front ends share
#   tools/session              the host session every tool uses
#
# A layer includes only the ones below it; tools/online and tools/views, side by side,
# do not include each other, nor do the two front ends.
#
# Each tool target's include path holds only the tool folders it may include (links in
# the build tree under layers/tools/TARGET/tools), so that "tools/online/..." in
# tools/session fails to compile. Below the tools, the host kit, the host interfaces, the
# platform and hart come with their libraries' own include folders; nothing of the
# component is in sight.
function(dd_tool_sees target)
  set(dir ${CMAKE_BINARY_DIR}/layers/tools/${target}/tools)
  file(MAKE_DIRECTORY ${dir})
  foreach(seen IN LISTS ARGN)
    if(NOT EXISTS ${dir}/${seen})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/tools/${seen} ${dir}/${seen} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/layers/tools/${target})
endfunction()
