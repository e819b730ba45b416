# The desktop's secret store behind platform/secret_store.h, for the window program: on
# Linux the Secret Service through libsecret (libsecret-1-dev), which only the window
# links, so kistel-pack keeps no tie to D-Bus; on Windows the Credential Manager, which is
# part of kistel_platform.
if(WIN32)
  add_library(kistel_secret_store INTERFACE)
  target_link_libraries(kistel_secret_store INTERFACE kistel_platform)
  return()
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
add_library(kistel_secret_store STATIC ${CMAKE_SOURCE_DIR}/platform/secret_service_store.cpp)
target_include_directories(kistel_secret_store PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(kistel_secret_store PUBLIC kistel_platform PkgConfig::LIBSECRET)
