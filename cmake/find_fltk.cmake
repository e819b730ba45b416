# Finds FLTK for the window program and wraps what it needs in the interface library
# kistel_fltk; leaves kistel_fltk undefined when FLTK is not found. Tried in this order:
# 1. On Windows, or when a vcpkg toolchain or FLTK_DIR is given: FLTK's own CMake package
#    (FLTKConfig.cmake, which vcpkg's and MSYS2's FLTK ship). Not tried elsewhere: Debian's
#    copy names programs and libraries that are not installed and stops the configure run.
# 2. fltk-config, as Linux distributions ship it.
# 3. CMake's FindFLTK module.

if(WIN32 OR VCPKG_TOOLCHAIN OR FLTK_DIR)
  find_package(FLTK CONFIG QUIET)
  if(FLTK_FOUND)
    add_library(kistel_fltk INTERFACE)
    if(TARGET fltk::fltk)
      target_link_libraries(kistel_fltk INTERFACE fltk::fltk)  # FLTK 1.4 and later
    else()
      target_include_directories(kistel_fltk SYSTEM INTERFACE ${FLTK_INCLUDE_DIRS})
      target_link_libraries(kistel_fltk INTERFACE fltk)
      # FLTK 1.3's headers tell Windows by WIN32, which only fltk-config --cxxflags adds;
      # the compiler itself defines just _WIN32.
      if(WIN32)
        target_compile_definitions(kistel_fltk INTERFACE WIN32)
      endif()
    endif()
    message(STATUS "FLTK ${FLTK_VERSION} from ${FLTK_DIR}")
    return()
  endif()
endif()

# A cross build must not pick up the build machine's own fltk-config.
if(CMAKE_CROSSCOMPILING)
  find_program(KISTEL_FLTK_CONFIG fltk-config ONLY_CMAKE_FIND_ROOT_PATH)
else()
  find_program(KISTEL_FLTK_CONFIG fltk-config)
endif()
if(KISTEL_FLTK_CONFIG)
  execute_process(COMMAND ${KISTEL_FLTK_CONFIG} --cxxflags
                  OUTPUT_VARIABLE kistel_fltk_cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${KISTEL_FLTK_CONFIG} --ldflags
                  OUTPUT_VARIABLE kistel_fltk_ldflags OUTPUT_STRIP_TRAILING_WHITESPACE)
  separate_arguments(kistel_fltk_cxxflags UNIX_COMMAND "${kistel_fltk_cxxflags}")
  separate_arguments(kistel_fltk_ldflags UNIX_COMMAND "${kistel_fltk_ldflags}")
  add_library(kistel_fltk INTERFACE)
  target_compile_options(kistel_fltk INTERFACE ${kistel_fltk_cxxflags})
  target_link_libraries(kistel_fltk INTERFACE ${kistel_fltk_ldflags})
  return()
endif()

find_package(FLTK QUIET)
if(FLTK_FOUND)
  add_library(kistel_fltk INTERFACE)
  target_include_directories(kistel_fltk INTERFACE ${FLTK_INCLUDE_DIR})
  target_link_libraries(kistel_fltk INTERFACE ${FLTK_LIBRARIES})
endif()
