# The window program. Included by the top-level CMakeLists.txt when KISTEL_BUILD_GUI is on;
# without FLTK the window program is left out and everything else still builds.

include(${CMAKE_CURRENT_LIST_DIR}/find_fltk.cmake)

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
target_link_libraries(kistel_app PUBLIC kistel_browser kistel_engine kistel_upload kistel_secret_store
                                        ${kistel_window_platform}
                                        kistel_fltk Threads::Threads)

add_executable(kistel WIN32 app/main.cpp)
target_link_libraries(kistel PRIVATE kistel_app)
