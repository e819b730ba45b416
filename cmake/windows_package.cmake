# The Windows packages of the two programs, made from stripped copies of them and the
# licence, in build-win/package/Kistel-<version>/ (scripts/build-windows.sh builds both):
#   windows_installer     Kistel-Setup-<version>.exe, made by NSIS's makensis from
#                         packaging/windows/kistel.nsi
#   windows_portable_zip  Kistel-<version>-portable.zip, that folder as it is
# Included by the top-level CMakeLists.txt in a Windows build with the window program.

set(kistel_stage_name Kistel-${PROJECT_VERSION})
set(kistel_stage ${CMAKE_BINARY_DIR}/package/${kistel_stage_name})
set(kistel_staged ${kistel_stage}/kistel.exe ${kistel_stage}/kistel-pack.exe
                  ${kistel_stage}/LICENSE.txt)
# The debugging information stays in the build folder's copies, for the tests.
add_custom_command(
  OUTPUT ${kistel_staged}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${kistel_stage}
  COMMAND ${CMAKE_STRIP} -o ${kistel_stage}/kistel.exe $<TARGET_FILE:kistel>
  COMMAND ${CMAKE_STRIP} -o ${kistel_stage}/kistel-pack.exe $<TARGET_FILE:kistel-pack>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/LICENSE ${kistel_stage}/LICENSE.txt
  DEPENDS kistel kistel-pack ${CMAKE_SOURCE_DIR}/LICENSE
  COMMENT "Copying the programs and the licence for the packages"
  VERBATIM)

set(kistel_portable_zip ${CMAKE_BINARY_DIR}/${kistel_stage_name}-portable.zip)
add_custom_command(
  OUTPUT ${kistel_portable_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -f ${kistel_portable_zip}
  COMMAND ${CMAKE_COMMAND} -E tar cf ${kistel_portable_zip} --format=zip ${kistel_stage_name}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/package
  DEPENDS ${kistel_staged}
  COMMENT "Writing ${kistel_stage_name}-portable.zip"
  VERBATIM)
add_custom_target(windows_portable_zip DEPENDS ${kistel_portable_zip})

find_program(KISTEL_MAKENSIS makensis)
if(NOT KISTEL_MAKENSIS)
  message(STATUS "makensis not found (package nsis): the installer is not built")
  return()
endif()
set(kistel_installer ${CMAKE_BINARY_DIR}/Kistel-Setup-${PROJECT_VERSION}.exe)
set(kistel_nsis_script ${CMAKE_SOURCE_DIR}/packaging/windows/kistel.nsi)
add_custom_command(
  OUTPUT ${kistel_installer}
  COMMAND ${KISTEL_MAKENSIS} -V2 -DKISTEL_VERSION=${PROJECT_VERSION} -DKISTEL_STAGE=${kistel_stage}
          -DKISTEL_ICON=${kistel_ico} -DKISTEL_OUTPUT=${kistel_installer} ${kistel_nsis_script}
  DEPENDS ${kistel_staged} ${kistel_nsis_script} ${kistel_ico}
  COMMENT "Writing Kistel-Setup-${PROJECT_VERSION}.exe"
  VERBATIM)
add_custom_target(windows_installer DEPENDS ${kistel_installer})
