# One static library per source folder, allowed to use only the folders below it.
#
#   kistel_layer(<folder> [USES <folder>...] [LIBS <other libraries>...])
#
# builds kistel_<folder> from the folder's .cpp files and links it to kistel_<used folder>
# for each folder it USES. Its include path is a view of the source tree that holds only
# the folder itself and the folders below it, so an #include that reaches upward fails to
# compile, and a call that reaches upward fails to link.

# Where the views live; each is a folder of links to the source folders it may see.
set(KISTEL_LAYER_VIEWS ${CMAKE_BINARY_DIR}/layers)

function(kistel_layer folder)
  cmake_parse_arguments(LAYER "" "" "USES;LIBS;SOURCES" ${ARGN})
  set(target kistel_${folder})
  if(NOT LAYER_SOURCES)
    file(GLOB LAYER_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  endif()
  add_library(${target} STATIC ${LAYER_SOURCES})

  set(visible ${folder})
  set(used_targets)
  foreach(used ${LAYER_USES})
    get_property(below GLOBAL PROPERTY kistel_layer_sees_${used} SET)
    if(NOT below)
      message(FATAL_ERROR "layer ${folder} uses ${used}, which is not declared before it")
    endif()
    get_property(below GLOBAL PROPERTY kistel_layer_sees_${used})
    list(APPEND visible ${below})
    list(APPEND used_targets kistel_${used})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  set_property(GLOBAL PROPERTY kistel_layer_sees_${folder} ${visible})

  set(view ${KISTEL_LAYER_VIEWS}/${folder})
  if(CMAKE_HOST_WIN32)
    # Links to folders need extra rights on Windows hosts; there the whole tree is seen
    # and only the link step keeps the layers apart.
    set(view ${CMAKE_SOURCE_DIR})
  else()
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(seen ${visible})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${seen} ${view}/${seen} SYMBOLIC)
    endforeach()
  endif()
  target_include_directories(${target} PUBLIC ${view})
  target_link_libraries(${target} PUBLIC kistel_config ${used_targets} ${LAYER_LIBS})
endfunction()
