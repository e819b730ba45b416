# Windows resources (icon group, version block and manifest) for the programs. The icon file is
# written at build time from app/icon.cpp's pixels by a small helper that runs on the
# build machine: when cross-compiling it is built with the build machine's own compiler.

enable_language(RC)

set(kistel_ico ${CMAKE_BINARY_DIR}/generated/kistel.ico)
set(kistel_ico_sources ${CMAKE_SOURCE_DIR}/res/write_icon_ico.cpp ${CMAKE_SOURCE_DIR}/app/icon.cpp)

if(CMAKE_CROSSCOMPILING)
  find_program(KISTEL_HOST_CXX NAMES c++ g++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(kistel_ico_writer ${CMAKE_BINARY_DIR}/host/write_icon_ico)
  add_custom_command(
    OUTPUT ${kistel_ico_writer}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
    COMMAND ${KISTEL_HOST_CXX} -std=c++20 -O1 -I${CMAKE_SOURCE_DIR} ${kistel_ico_sources}
            -o ${kistel_ico_writer}
    DEPENDS ${kistel_ico_sources} ${CMAKE_SOURCE_DIR}/app/icon.h
    COMMENT "Building the icon writer for the build machine"
    VERBATIM)
else()
  add_executable(kistel_write_icon_ico ${kistel_ico_sources})
  target_include_directories(kistel_write_icon_ico PRIVATE ${CMAKE_SOURCE_DIR})
  set(kistel_ico_writer kistel_write_icon_ico)
endif()

add_custom_command(
  OUTPUT ${kistel_ico}
  COMMAND ${kistel_ico_writer} ${kistel_ico}
  DEPENDS ${kistel_ico_writer}
  COMMENT "Writing kistel.ico"
  VERBATIM)
add_custom_target(kistel_icon_file DEPENDS ${kistel_ico})

# Both programs run as the user who starts them, may name paths longer than 260 characters
# and, for the window, draw at each monitor's own scale with the current common controls.
configure_file(${CMAKE_SOURCE_DIR}/res/kistel.manifest.in ${CMAKE_BINARY_DIR}/generated/kistel.manifest
               @ONLY)

set_source_files_properties(${CMAKE_SOURCE_DIR}/res/kistel.rc PROPERTIES OBJECT_DEPENDS
                            "${kistel_ico};${CMAKE_BINARY_DIR}/generated/kistel.manifest")

# Adds the icon and the version block to a program; `file_name` is its name without ".exe".
function(kistel_windows_resources target file_name)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/res/kistel.rc)
  add_dependencies(${target} kistel_icon_file)
  # Each program compiles the script with its own file name, so the object is per target.
  target_compile_definitions(${target} PRIVATE $<$<COMPILE_LANGUAGE:RC>:KISTEL_PROGRAM=${file_name}>)
endfunction()
