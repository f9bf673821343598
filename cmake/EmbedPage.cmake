# shelf_embed_page(OUTPUT <generated.cpp> FILES <url-path>=<file> ...)
# Compresses the page's files into a C++ source at build time (cmake/embed_files.cpp).
find_package(ZLIB REQUIRED)

if(NOT TARGET embed_files)
  add_executable(embed_files ${CMAKE_CURRENT_LIST_DIR}/embed_files.cpp)
  target_link_libraries(embed_files PRIVATE ZLIB::ZLIB)
endif()

function(shelf_embed_page)
  cmake_parse_arguments(EMBED "" "OUTPUT" "FILES" ${ARGN})
  set(inputs "")
  foreach(pair IN LISTS EMBED_FILES)
    string(FIND "${pair}" "=" eq)
    math(EXPR start "${eq} + 1")
    string(SUBSTRING "${pair}" ${start} -1 file)
    list(APPEND inputs "${file}")
  endforeach()
  add_custom_command(
    OUTPUT ${EMBED_OUTPUT}
    COMMAND embed_files ${EMBED_OUTPUT} ${EMBED_FILES}
    DEPENDS embed_files ${inputs}
    COMMENT "Embedding the page"
    VERBATIM)
endfunction()
