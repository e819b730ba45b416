# The window program. Included by the top-level CMakeLists.txt when KISTEL_BUILD_GUI is on;
# without FLTK the window program is left out and everything else still builds.

# A cross build must not pick up the build machine's own FLTK.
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
else()
  find_package(FLTK QUIET)
  if(FLTK_FOUND)
    add_library(kistel_fltk INTERFACE)
    target_include_directories(kistel_fltk INTERFACE ${FLTK_INCLUDE_DIR})
    target_link_libraries(kistel_fltk INTERFACE ${FLTK_LIBRARIES})
  endif()
endif()

if(NOT TARGET kistel_fltk)
  message(STATUS "FLTK not found: the window program kistel is not built")
  return()
endif()

# Finding and raising the running copy's window on X11; Windows does that in
# kistel_platform itself.
set(kistel_window_platform)
if(NOT WIN32)
  find_package(X11)
  if(NOT X11_FOUND)
    message(STATUS "Xlib not found: the window program kistel is not built")
    return()
  endif()
  add_library(kistel_platform_x11 STATIC ${CMAKE_SOURCE_DIR}/platform/x11_window.cpp)
  target_include_directories(kistel_platform_x11 PRIVATE ${X11_INCLUDE_DIR})
  target_link_libraries(kistel_platform_x11 PUBLIC kistel_platform ${X11_LIBRARIES})
  set(kistel_window_platform kistel_platform_x11)
endif()

file(GLOB kistel_app_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/app/*.cpp
     ${CMAKE_SOURCE_DIR}/app/widgets/*.cpp)
list(REMOVE_ITEM kistel_app_sources ${CMAKE_SOURCE_DIR}/app/main.cpp)
add_library(kistel_app STATIC ${kistel_app_sources})
target_include_directories(kistel_app PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(kistel_app PUBLIC kistel_browser kistel_engine ${kistel_window_platform}
                                        kistel_fltk Threads::Threads)

add_executable(kistel WIN32 app/main.cpp)
target_link_libraries(kistel PRIVATE kistel_app)

include(GNUInstallDirs)
install(TARGETS kistel kistel-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT WIN32)
  # The icon theme's PNG comes from the same pixels as the window icon.
  if(NOT CMAKE_CROSSCOMPILING)
    add_executable(kistel_icon_png app/tools/write_icon_png.cpp app/icon.cpp)
    target_include_directories(kistel_icon_png PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(kistel_icon_png PRIVATE kistel_zip kistel_platform)
    set(kistel_icon_file ${CMAKE_BINARY_DIR}/generated/kistel.png)
    add_custom_command(OUTPUT ${kistel_icon_file}
                       COMMAND kistel_icon_png ${kistel_icon_file}
                       DEPENDS kistel_icon_png
                       COMMENT "Writing the icon PNG")
    add_custom_target(kistel_icon ALL DEPENDS ${kistel_icon_file})
    install(FILES ${kistel_icon_file}
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/app/kistel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
