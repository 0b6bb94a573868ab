# Files built into a program: their bytes become constants of a generated
# source, so the program needs nothing beside it at run time.

# kestrel_embed_files(TARGET HEADER INCLUDE NAMESPACE NS FILES NAME PATH [NAME PATH ...])
# Adds to TARGET a source that defines, in namespace NS, one
# `const engine::EmbeddedFile NAME` (engine/runtime/embedded_file.h) per file
# PATH (relative to the calling CMakeLists.txt). HEADER is the include path of
# the hand-written header that declares them `extern`. The bytes are read when
# CMake configures, and a change to a file configures again.
function(kestrel_embed_files target)
  cmake_parse_arguments(ARG "" "HEADER;NAMESPACE" "FILES" ${ARGN})
  list(LENGTH ARG_FILES count)
  math(EXPR odd "${count} % 2")
  if(count EQUAL 0 OR odd)
    message(FATAL_ERROR "kestrel_embed_files(${target}): FILES takes pairs of a constant's name and a path")
  endif()
  set(source "// Made by CMake (kestrel_embed_files) from the files named below; edit those instead.\n")
  string(APPEND source "#include \"${ARG_HEADER}\"\n\n#include <cstdint>\n\nnamespace ${ARG_NAMESPACE} {\nnamespace {\n")
  set(constants "")
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 2)
    math(EXPR path_index "${index} + 1")
    list(GET ARG_FILES ${index} name)
    list(GET ARG_FILES ${path_index} path)
    set(file ${CMAKE_CURRENT_SOURCE_DIR}/${path})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "kestrel_embed_files(${target}): no file ${path} for ${name} in ${CMAKE_CURRENT_SOURCE_DIR}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} bytes HEX)
    file(SIZE ${file} size)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
    if(size EQUAL 0)
      set(bytes "0")  # an array cannot be empty; the size says there is nothing
    endif()
    string(APPEND source "// ${path}\nconst std::uint8_t k${name}[] = {${bytes}};\n")
    string(APPEND constants "const engine::EmbeddedFile ${name}{k${name}, ${size}};\n")
  endforeach()
  string(APPEND source "}  // namespace\n\n${constants}\n}  // namespace ${ARG_NAMESPACE}\n")
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${target}_embedded_files.cpp)
  file(CONFIGURE OUTPUT ${output} CONTENT "${source}" @ONLY)
  target_sources(${target} PRIVATE ${output})
endfunction()
