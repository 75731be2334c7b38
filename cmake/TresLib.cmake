# The layers' include paths. Every source includes the project's headers by their folder
# ("engine/netisam.h"), but no target has src/ itself on its include path: each library shows
# the headers of its own folder through a tree of links in the build directory,
# BUILD/include/<library>/<folder>/<header>, and that tree is on the include path of the
# library and of whatever links it. A library links only the layers below it, so a header of a
# layer above (or beside) it is not found and an include that points upwards fails to build.

# tres_header_tree(TARGET FOLDER HEADERS...) — TARGET shows HEADERS as FOLDER/<name>.
function(tres_header_tree target folder)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root}/${folder})
  foreach(h ${ARGN})
    # A header in a subfolder of the current source directory keeps its subfolder.
    file(RELATIVE_PATH n ${CMAKE_CURRENT_SOURCE_DIR} ${h})
    if(n MATCHES "^\\.\\.")
      get_filename_component(n ${h} NAME)
    endif()
    get_filename_component(sub ${root}/${folder}/${n} DIRECTORY)
    file(MAKE_DIRECTORY ${sub})
    file(CREATE_LINK ${h} ${root}/${folder}/${n} SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()

# tres_subsystem_library(NAME DEPS...) — a static library from every *.cc of the current
# directory, showing every *.h of it, linked with the layers below it (and only those).
function(tres_subsystem_library name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  add_library(${name} STATIC ${srcs})
  tres_header_tree(${name} ${folder} ${hdrs})
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()
