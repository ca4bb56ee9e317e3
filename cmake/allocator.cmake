# ddhost's allocator: the host kit makes a host object for every object the component
# creates (a reference per comparison in a condition, an enumeration value per entry, ...)
# and keeps them until the session ends, so a dump or a menu tree allocates and frees tens
# of thousands of small blocks; mimalloc (Debian's libmimalloc-dev) serves them in a
# fraction of the C library's instructions (docs/PERFORMANCE.md). Linked as a dependency
# it replaces malloc and free for the whole process, the component included. Not under
# the sanitizers (they bring their own allocator) nor on Windows.
if(NOT WIN32 AND NOT DD_SANITIZE AND NOT DD_FUZZ)
  find_package(mimalloc CONFIG REQUIRED)
  target_link_libraries(ddhost PRIVATE mimalloc)
  # Kept although ddhost calls none of its functions by name: malloc and free come from it.
  target_link_options(ddhost PRIVATE LINKER:--no-as-needed)
endif()
