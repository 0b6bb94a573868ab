# The build's own map of the tree, for scripts/check-tree: every target the
# project defines, with its sources and what it links. check-tree takes the
# allowed include arrows from it and draws the layer map of
# docs/architecture.md from it.

# Collects the targets of DIRECTORY and of every folder below it into OUT.
function(kestrel_collect_targets directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    kestrel_collect_targets(${subdirectory} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# kestrel_write_link_graph(FILE): one line per target, fields separated by
# tabs: name, type (STATIC_LIBRARY, EXECUTABLE, ...), role (library, program,
# test, benchmark, fuzzer, or empty for a target made without our helpers),
# its sources in the tree (relative to the top; generated ones are left out),
# and the items it links directly (PUBLIC and PRIVATE), lists separated by ";". Called once, at the end of the top
# CMakeLists.txt, when every target and link is known. The file is rewritten
# only when it changes.
function(kestrel_write_link_graph file)
  kestrel_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(role ${target} KESTREL_ROLE)
    get_target_property(directory ${target} SOURCE_DIR)
    if(NOT role)
      set(role "")
    endif()
    set(sources "")
    get_target_property(listed ${target} SOURCES)
    if(listed)
      foreach(source IN LISTS listed)
        if(source MATCHES "^\\$<")
          continue()
        endif()
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${directory} NORMALIZE OUTPUT_VARIABLE source)
        cmake_path(IS_PREFIX PROJECT_BINARY_DIR ${source} generated)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${source} in_tree)
        if(in_tree AND NOT generated)
          cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
          list(APPEND sources ${source})
        endif()
      endforeach()
    endif()
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    elseif(type STREQUAL "UTILITY")
      set(links "")
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    if(NOT links)
      set(links "")
    endif()
    string(APPEND lines "${target}\t${type}\t${role}\t${sources}\t${links}\n")
  endforeach()
  if(EXISTS ${file})
    file(READ ${file} written)
    if(written STREQUAL lines)
      return()
    endif()
  endif()
  file(WRITE ${file} "${lines}")
endfunction()
