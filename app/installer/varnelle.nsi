; The Windows installer of Varnelle. Built by stage.cmake, which defines:
;   VERSION  the program's version (x.y.z, as `varnelle --version` says it)
;   ARCH     x86 (the 32-bit program users get) or amd64 (the 64-bit build)
;   STAGE    the folder holding what is installed (program, Languages\,
;            config.ini, README.txt, Licences\)
;   FILES    an include file with the File and Delete lines of that folder
;   OUTFILE  the installer to write
; It installs into Program Files with a Start-menu shortcut and an entry in
; "Programs and Features"; the uninstaller removes exactly what was
; installed and keeps the user's scan results (the application-data folder)
; unless the user asks to remove them too.

Unicode true
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma
!if "${ARCH}" == "amd64"
  Target amd64-unicode
  InstallDir "$PROGRAMFILES64\Varnelle"
!else
  Target x86-unicode
  InstallDir "$PROGRAMFILES\Varnelle"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Varnelle"

Name "Varnelle ${VERSION}"
OutFile "${OUTFILE}"
Caption "Varnelle ${VERSION} Setup"
BrandingText "Varnelle ${VERSION}"
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Varnelle"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileDescription" "Varnelle ${VERSION} Setup"
VIAddVersionKey /LANG=0 "CompanyName" "Varnelle"
VIAddVersionKey /LANG=0 "LegalCopyright" "Varnelle developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
  SetShellVarContext all
!if "${ARCH}" == "amd64"
  SetRegView 64
!endif
FunctionEnd

Function un.onInit
  SetShellVarContext all
!if "${ARCH}" == "amd64"
  SetRegView 64
!endif
FunctionEnd

Section "Varnelle"
  SetOutPath "$INSTDIR"
  !insertmacro InstallFiles
  WriteUninstaller "$INSTDIR\Uninstall.exe"

  CreateDirectory "$SMPROGRAMS\Varnelle"
  CreateShortcut "$SMPROGRAMS\Varnelle\Varnelle.lnk" "$INSTDIR\Varnelle.exe"
  CreateShortcut "$SMPROGRAMS\Varnelle\Uninstall Varnelle.lnk" "$INSTDIR\Uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Varnelle"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Varnelle"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\Varnelle.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\Uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Section "Uninstall"
  !insertmacro UninstallFiles
  Delete "$INSTDIR\Uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\Varnelle\Varnelle.lnk"
  Delete "$SMPROGRAMS\Varnelle\Uninstall Varnelle.lnk"
  RMDir "$SMPROGRAMS\Varnelle"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ; The scan results and history live in the user's application-data
  ; folder; they go only when the user says so (never in a silent uninstall).
  SetShellVarContext current
  IfFileExists "$APPDATA\Varnelle\*.*" 0 done
    MessageBox MB_YESNO|MB_ICONQUESTION "Also remove Varnelle's scan results and history ($APPDATA\Varnelle)?" /SD IDNO IDNO done
    RMDir /r "$APPDATA\Varnelle"
  done:
SectionEnd
