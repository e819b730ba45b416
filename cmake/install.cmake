# What `cmake --install` and the packages put on a machine: both programs and, on Linux, the
# man pages, the copyright file and changelog, the desktop entry, the file managers' folder
# actions, the icon theme's PNGs and the AppStream metadata. Every file
# installed here is made by the default target, and the window program depends on the icon
# files, so building only `kistel` and `kistel-pack` (as scripts/run.sh does) is enough.

include(GNUInstallDirs)

install(TARGETS kistel-pack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET kistel)
  install(TARGETS kistel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(NOT WIN32)
  # Debian's packages carry their man pages and changelogs compressed, without name or time
  # stamp. kistel_compressed(<source> <name> <variable>) sets <variable> to the file to
  # install: the compressed copy <name>.gz, or the source itself where gzip is missing.
  find_program(KISTEL_GZIP gzip)
  set(kistel_compressed_files)
  function(kistel_compressed source name variable)
    if(NOT KISTEL_GZIP)
      set(${variable} ${source} PARENT_SCOPE)
      return()
    endif()
    set(copy ${CMAKE_BINARY_DIR}/generated/${name})
    add_custom_command(OUTPUT ${copy}.gz
                       COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
                       COMMAND ${KISTEL_GZIP} -9 -n -f ${copy}
                       DEPENDS ${source}
                       COMMENT "Compressing ${name}"
                       VERBATIM)
    set(${variable} ${copy}.gz PARENT_SCOPE)
    set(kistel_compressed_files ${kistel_compressed_files} ${copy}.gz PARENT_SCOPE)
  endfunction()

  set(kistel_man_pages kistel-pack)
  if(TARGET kistel)
    list(APPEND kistel_man_pages kistel)
  endif()
  foreach(page ${kistel_man_pages})
    kistel_compressed(${CMAKE_SOURCE_DIR}/packaging/${page}.1 ${page}.1 installed)
    install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()

  # What Debian asks of every package besides the programs: the licence in its
  # machine-readable form and the changelog, both below the package's doc folder. The
  # package's version has no Debian revision, so the changelog is the plain changelog.gz.
  kistel_compressed(${CMAKE_SOURCE_DIR}/packaging/debian/changelog changelog installed)
  install(FILES ${installed} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kistel)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kistel)

  if(kistel_compressed_files)
    add_custom_target(kistel_compressed_docs ALL DEPENDS ${kistel_compressed_files})
    add_dependencies(kistel-pack kistel_compressed_docs)
  endif()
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
  # "Mit Kistel verpacken" on folders, where a file manager reads actions from files: a
  # KDE service menu (Dolphin, Konqueror), a Nemo action and a file-manager action (Caja).
  # The desktop entry itself claims no folder type, so opening a folder stays the file
  # manager's.
  set(kistel_actions ${CMAKE_SOURCE_DIR}/packaging/file-managers)
  install(FILES ${kistel_actions}/kistel-kde-servicemenu.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus RENAME kistel.desktop)
  install(FILES ${kistel_actions}/kistel.nemo_action
          DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)
  install(FILES ${kistel_actions}/kistel-caja-action.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/file-manager/actions RENAME kistel.desktop)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/packaging.cmake)
