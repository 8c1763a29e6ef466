; The Windows installer of the Veltaris Device Enroller (NSIS 3, 64-bit
; Unicode). Built by packaging/windows/make-installer.sh:
;   makensis -DVERSION=<x.y> -DWORK=<dir> -DOUTFILE=<setup.exe> installer.nsi
; WORK/stage holds what goes into the program's directory: the program and
; the files it reads from beside itself; WORK/uninstall-files.nsh removes
; exactly those; WORK/enroller.ico is the program's icon. The stage never
; holds the module library (krym.dll): the administrator places the maker's
; library beside the program.
;
; Command line of the setup program (besides NSIS's own /S and /D=<dir>):
;   /SERVERURL=<https URL>   writes the machine-wide server URL, which every
;                            user of the machine gets until they choose their
;                            own in Settings. The value ends at the next space
;                            (a URL has none) or, when it starts with a
;                            quote, at the closing quote.

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "x64.nsh"
!include "StrFunc.nsh"
${StrStr}

!define PRODUCT "Veltaris Device Enroller"
!define PROGRAM "veltaris-enroller.exe"
; The program's machine-wide settings (the toolkit's registry store).
!define SETTINGS_KEY "Software\${PRODUCT}"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"

!define MUI_ICON "${WORK}\enroller.ico"
!define MUI_UNICON "${WORK}\enroller.ico"
!define MUI_FINISHPAGE_TITLE "Place the module library beside the program"
!define MUI_FINISHPAGE_TEXT "${PRODUCT} is installed in $INSTDIR.$\r$\n$\r$\nThe module library of your security modules is not part of this installer. Copy the maker's krym.dll into $INSTDIR before the first enrollment; until then the program reports that it cannot reach a module."
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "${PRODUCT} needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Program" SecProgram
  SectionIn RO
  SetShellVarContext all ; the Start-menu entry is for every user
  SetOutPath "$INSTDIR"
  File /r "${WORK}\stage\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${PROGRAM}"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Veltaris"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; The server URL for every user of the machine, when one was given.
  Call ServerURLOption
  Pop $1
  ${If} $1 != ""
    WriteRegStr HKLM "${SETTINGS_KEY}\Connection" "ServerURL" "$1"
  ${EndIf}
SectionEnd

; Pushes the value of /SERVERURL= from the command line, or "" without one.
; NSIS's GetOptions cannot be used: it ends a value at its next "/", and
; every URL has one.
Function ServerURLOption
  Push $0
  Push $1
  Push $2
  Push $3
  ${GetParameters} $0
  ${StrStr} $0 $0 "/SERVERURL="
  StrCpy $0 $0 "" 11 ; after the option's name
  StrCpy $3 " " ; the character that ends the value
  StrCpy $1 $0 1
  ${If} $1 == '"'
    StrCpy $3 '"'
    StrCpy $0 $0 "" 1
  ${EndIf}
  StrCpy $2 0
  ${Do}
    StrCpy $1 $0 1 $2
    ${If} $1 == ""
    ${OrIf} $1 == $3
      ${ExitDo}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  StrCpy $0 $0 $2
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  ; Only what the installer put there: a krym.dll the administrator placed
  ; stays, and with it the directory.
  !include "${WORK}\uninstall-files.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegValue HKLM "${SETTINGS_KEY}\Connection" "ServerURL"
  DeleteRegKey /ifempty HKLM "${SETTINGS_KEY}\Connection"
  DeleteRegKey /ifempty HKLM "${SETTINGS_KEY}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
