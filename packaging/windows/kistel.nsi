; The Windows installer of Kistel, made with NSIS's makensis by the build target
; windows_installer (cmake/windows_package.cmake), which defines
;   KISTEL_VERSION  the version, three numbers (1.3.1)
;   KISTEL_STAGE    the folder with kistel.exe, kistel-pack.exe and LICENSE.txt
;   KISTEL_ICON     the program's icon file
;   KISTEL_OUTPUT   the installer to write
; It installs for the user who runs it, without administrator rights: the programs go to
; %LOCALAPPDATA%\Programs\Kistel, the Start menu entry to the user's own Start menu, and
; the Explorer entry for folders and the uninstaller's entry below HKEY_CURRENT_USER.
; "Kistel-Setup-<version>.exe /S" installs without a window, "Uninstall.exe /S" removes
; everything the same way. The archive root and its archives are the user's and stay.

; A 64-bit installer for the 64-bit programs: it runs wherever they do (also under a Wine
; without 32-bit support), and writes the registry's own 64-bit view.
Target amd64-unicode
!include "MUI2.nsh"
!include "FileFunc.nsh"

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kistel"
; The entry "Mit Kistel verpacken" on every folder: Explorer starts the program with the
; folder, which a running Kistel takes into its form.
!define FOLDER_VERB_KEY "Software\Classes\Directory\shell\Kistel"

Name "Kistel"
OutFile "${KISTEL_OUTPUT}"
InstallDir "$LOCALAPPDATA\Programs\Kistel"
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true
BrandingText "Kistel ${KISTEL_VERSION}"

VIProductVersion "${KISTEL_VERSION}.0"
VIFileVersion "${KISTEL_VERSION}.0"
VIAddVersionKey /LANG=1031 "ProductName" "Kistel"
VIAddVersionKey /LANG=1031 "ProductVersion" "${KISTEL_VERSION}"
VIAddVersionKey /LANG=1031 "FileDescription" "Kistel ${KISTEL_VERSION} - Installation"
VIAddVersionKey /LANG=1031 "FileVersion" "${KISTEL_VERSION}.0"
VIAddVersionKey /LANG=1031 "LegalCopyright" "MIT-Lizenz"

!define MUI_ICON "${KISTEL_ICON}"
!define MUI_UNICON "${KISTEL_ICON}"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_LICENSE "${KISTEL_STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\kistel.exe"
!define MUI_FINISHPAGE_RUN_TEXT "Kistel jetzt starten"
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "German"

Function .onInit
  SetShellVarContext current
FunctionEnd

Function un.onInit
  SetShellVarContext current
FunctionEnd

Section "Kistel"
  SetOutPath "$INSTDIR"
  File "${KISTEL_STAGE}\kistel.exe"
  File "${KISTEL_STAGE}\kistel-pack.exe"
  File "${KISTEL_STAGE}\LICENSE.txt"
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateShortcut "$SMPROGRAMS\Kistel.lnk" "$INSTDIR\kistel.exe" "" "$INSTDIR\kistel.exe" 0 \
    SW_SHOWNORMAL "" "Kistel - Versionierte Projektarchive"

  WriteRegStr HKCU "${FOLDER_VERB_KEY}" "" "Mit Kistel verpacken"
  WriteRegStr HKCU "${FOLDER_VERB_KEY}" "Icon" '"$INSTDIR\kistel.exe",0'
  WriteRegStr HKCU "${FOLDER_VERB_KEY}\command" "" '"$INSTDIR\kistel.exe" "%1"'

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Kistel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${KISTEL_VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\kistel.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Kistel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Section "Uninstall"
  Delete "$INSTDIR\kistel.exe"
  Delete "$INSTDIR\kistel-pack.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Uninstall.exe"
  ; Only when nothing else is left in it: a folder the user chose may hold other files.
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kistel.lnk"
  DeleteRegKey HKCU "${FOLDER_VERB_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
