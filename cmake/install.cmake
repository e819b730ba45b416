# What `cmake --install` and the packages put on a machine: both programs and, on Linux, the
# man page, the desktop entry, the icon theme's PNGs and the AppStream metadata. Every file
# installed here is made by the default target, and the window program depends on the icon
# files, so building only `kistel` and `kistel-pack` (as scripts/run.sh does) is enough.

include(GNUInstallDirs)

install(TARGETS kistel-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kistel)
  install(TARGETS kistel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(NOT WIN32)
  # Debian's packages carry their man pages compressed, without name or time stamp.
  set(kistel_man_page ${CMAKE_SOURCE_DIR}/packaging/kistel-pack.1)
  find_program(KISTEL_GZIP gzip)
  if(KISTEL_GZIP)
    set(kistel_man_copy ${CMAKE_BINARY_DIR}/generated/kistel-pack.1)
    set(kistel_man_gz ${kistel_man_copy}.gz)
    add_custom_command(OUTPUT ${kistel_man_gz}
                       COMMAND ${CMAKE_COMMAND} -E copy ${kistel_man_page} ${kistel_man_copy}
                       COMMAND ${KISTEL_GZIP} -9 -n -f ${kistel_man_copy}
                       DEPENDS ${kistel_man_page}
                       COMMENT "Compressing the man page"
                       VERBATIM)
    add_custom_target(kistel_man_page ALL DEPENDS ${kistel_man_gz})
    add_dependencies(kistel-pack kistel_man_page)
    set(kistel_man_page ${kistel_man_gz})
  endif()
  install(FILES ${kistel_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

if(TARGET kistel AND NOT WIN32)
  # The icon theme gets the window icon's picture drawn at each size. The writer runs on
  # the build machine, so a cross build leaves the PNGs out.
  if(NOT CMAKE_CROSSCOMPILING)
    add_executable(kistel_icon_png ${CMAKE_SOURCE_DIR}/app/tools/write_icon_png.cpp
                                   ${CMAKE_SOURCE_DIR}/app/icon.cpp)
    target_include_directories(kistel_icon_png PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(kistel_icon_png PRIVATE kistel_zip kistel_platform)
    set(kistel_icon_files)
    foreach(size 16 22 24 32 48 64 128 256)
      set(folder ${CMAKE_BINARY_DIR}/generated/icons/hicolor/${size}x${size}/apps)
      add_custom_command(OUTPUT ${folder}/kistel.png
                         COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
                         COMMAND kistel_icon_png ${folder}/kistel.png ${size}
                         DEPENDS kistel_icon_png
                         COMMENT "Writing the ${size} px icon"
                         VERBATIM)
      install(FILES ${folder}/kistel.png
              DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
      list(APPEND kistel_icon_files ${folder}/kistel.png)
    endforeach()
    add_custom_target(kistel_icon ALL DEPENDS ${kistel_icon_files})
    add_dependencies(kistel kistel_icon)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/kistel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/org.kistel.Kistel.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
